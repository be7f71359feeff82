/* Records that cross the boundary between the emulator host and our plugins. */
#ifndef HOST_PLUGIN_API_H
#define HOST_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_EXPORT __attribute__((visibility("default")))

typedef int32_t HostBool;

enum {
    HOST_PLUGIN_GRAPHICS = 2,
    HOST_PLUGIN_CONTROLLER = 4,
};

/* Filled by every plugin's GetDllInfo. */
typedef struct HostPluginInfo {
    uint16_t version;
    uint16_t pluginType;
    char name[100];
    HostBool plainRdram;
    HostBool swappedRdram;
} HostPluginInfo;

/* Passed by value to the graphics plugin's InitiateGFX. */
typedef struct HostGraphicsInfo {
    void* mainWindow;
    void* statusBar;
    HostBool swappedRdram;
    uint8_t* romHeader;
    uint8_t* rdram;
    uint8_t* dmem;
    uint8_t* imem;
    uint32_t* MI_INTR_REG;
    uint32_t* DPC_START_REG;
    uint32_t* DPC_END_REG;
    uint32_t* DPC_CURRENT_REG;
    uint32_t* DPC_STATUS_REG;
    uint32_t* DPC_CLOCK_REG;
    uint32_t* DPC_BUFBUSY_REG;
    uint32_t* DPC_PIPEBUSY_REG;
    uint32_t* DPC_TMEM_REG;
    uint32_t* VI_STATUS_REG;
    uint32_t* VI_ORIGIN_REG;
    uint32_t* VI_WIDTH_REG;
    uint32_t* VI_INTR_REG;
    uint32_t* VI_V_CURRENT_LINE_REG;
    uint32_t* VI_TIMING_REG;
    uint32_t* VI_V_SYNC_REG;
    uint32_t* VI_H_SYNC_REG;
    uint32_t* VI_LEAP_REG;
    uint32_t* VI_H_START_REG;
    uint32_t* VI_V_START_REG;
    uint32_t* VI_V_BURST_REG;
    uint32_t* VI_X_SCALE_REG;
    uint32_t* VI_Y_SCALE_REG;
    void (*checkInterrupts)(void);
} HostGraphicsInfo;

/* Six of these are filled by FBGetFrameBufferInfo. */
typedef struct HostFrameBufferInfo {
    uint32_t address;
    uint32_t size; /* bytes per pixel */
    uint32_t width;
    uint32_t height;
} HostFrameBufferInfo;

/* One of the four controller records passed to InitiateControllers. */
typedef struct HostControllerSlot {
    HostBool present;
    HostBool rawData;
    int32_t plugin;
} HostControllerSlot;

/* The state word that GetKeys fills: two button bytes, then stick X and Y. */
typedef union ControllerInputWord {
    uint32_t value;
    struct {
        uint8_t buttons0;
        uint8_t buttons1;
        int8_t stickX;
        int8_t stickY;
    } bytes;
} ControllerInputWord;

/* One PIF controller command block as ReadController receives it: byte 0 the tx
   length, byte 1 the rx length, then the command and reply bytes. */
typedef uint8_t ControllerCommandBuffer;

#ifdef __cplusplus
}
#endif

#endif
