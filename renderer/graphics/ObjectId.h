// The handle of a GPU object (texture, framebuffer, renderbuffer) returned by the back end.
#pragma once
#include "core/Types.h"

namespace graphics {

class ObjectId {
  public:
    constexpr ObjectId() = default;
    constexpr explicit ObjectId(u32 name) : m_name(name) {}

    constexpr u32 name() const { return m_name; }
    constexpr explicit operator u32() const { return m_name; }
    constexpr bool isNull() const { return m_name == 0; }
    constexpr bool operator==(const ObjectId& other) const = default;

    // Binding it unbinds; never written.
    static const ObjectId Null;

  private:
    u32 m_name = 0;
};

inline constexpr ObjectId ObjectId::Null{};

} // namespace graphics
