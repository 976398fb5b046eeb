#pragma once
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace qn {

// The X connection Qt opened; none without X11.
xcb_connection_t *xcbConnection();

// xcb hands its replies over to be released with free().
struct XcbFree {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

} // namespace qn
