// The pack cache: texture-pack images scanned from the game's pack folder (or its .htc file),
// prepared and kept under the 64-bit checksum their names carry.
#pragma once
#include <map>
#include <string>

#include "textures/hires/TextureConverter.h"
#include "textures/hires/TextureStore.h"

class HiresTextureCache : public TextureStore {
  public:
    HiresTextureCache(s32 maxWidth, s32 maxHeight, s32 maxBpp, u32 options,
                      const std::wstring& cachePath, const std::wstring& packPath,
                      const std::wstring& ident, HiresProgressCallback callback);

    // Scans the packs again (keeping or dropping what is stored); true when the scan finished.
    bool reload(bool keepExisting);
    // 0 finished, 1 folder missing or scan aborted early by a sub-folder, 2 failure.
    int scanPacks(const std::wstring& folder, bool keepExisting);
    // Writes the .htc file; true when it was written.
    bool save();

    bool fileInSync = false;
    bool aborted = false;

  private:
    int scanFolder(const std::string& folder, bool keepExisting, int depth);
    // Takes one image file; 2 when the scan must end with a failure, else 0.
    int takeFile(const std::string& folder, const std::string& lowerName,
                 const std::map<std::string, std::string>& names, bool keepExisting);
    std::wstring fileName() const;

    s32 maxWidth, maxHeight, maxBpp;
    TextureConverter converter;
    std::wstring packPath;
};

// The step by which an image too large for maxWidth x maxHeight is reduced.
s32 packReductionFactor(s32 width, s32 height, s32 maxWidth, s32 maxHeight);
