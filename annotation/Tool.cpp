#include "annotation/Tool.h"

namespace qn {

namespace {
// The kinds are numbered from 0 without gaps, so the first number past the last kind
// is the one without a text.
const char *rawText(Tool tool) {
    switch (tool) {
    case Tool::Pointer: return "pointer";
    case Tool::Point: return "point";
    case Tool::Text: return "text";
    case Tool::Pen: return "pen";
    case Tool::Arrow: return "arrow";
    case Tool::Line: return "line";
    case Tool::Rectangle: return "rectangle";
    case Tool::Oval: return "oval";
    case Tool::Blur: return "blur";
    case Tool::Video: return "video";
    }
    return nullptr;
}
} // namespace

QString toolRawValue(Tool tool) {
    const char *raw = rawText(tool);
    return raw ? QString::fromLatin1(raw) : QStringLiteral("pointer");
}

std::optional<Tool> toolFromRawValue(const QString &raw) {
    for (int n = 0; const char *text = rawText(Tool(n)); ++n)
        if (raw == QLatin1String(text))
            return Tool(n);
    return std::nullopt;
}

bool isQuickTool(Tool tool) {
    switch (tool) {
    case Tool::Arrow:
    case Tool::Line:
    case Tool::Rectangle:
    case Tool::Oval: return true;
    case Tool::Pointer:
    case Tool::Point:
    case Tool::Text:
    case Tool::Pen:
    case Tool::Blur:
    case Tool::Video: return false;
    }
    return false;
}

} // namespace qn
