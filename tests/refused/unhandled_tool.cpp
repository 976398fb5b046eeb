// A switch over the tool kinds written before the video kind existed.
#include "annotation/Tool.h"

bool drawsAnObject(qn::Tool tool) {
    switch (tool) {
    case qn::Tool::Pointer: return false;
    case qn::Tool::Point:
    case qn::Tool::Text:
    case qn::Tool::Pen:
    case qn::Tool::Arrow:
    case qn::Tool::Line:
    case qn::Tool::Rectangle:
    case qn::Tool::Oval:
    case qn::Tool::Blur: return true;
    }
    return false;
}
