#include "annotation/Tool.h"

#include <gtest/gtest.h>

using namespace qn;

namespace {

// The names are what preferences files already hold: each kind keeps its name, and a
// name reads back as its kind only when spelt exactly.
TEST(ToolKind, StoredNamesReadBackAsTheirKindAndNothingElseDoes) {
    const std::pair<Tool, const char *> kinds[] = {
        {Tool::Pointer, "pointer"}, {Tool::Point, "point"}, {Tool::Text, "text"},           {Tool::Pen, "pen"},
        {Tool::Arrow, "arrow"},     {Tool::Line, "line"},   {Tool::Rectangle, "rectangle"}, {Tool::Oval, "oval"},
        {Tool::Blur, "blur"},       {Tool::Video, "video"},
    };
    for (const auto &[tool, name] : kinds) {
        EXPECT_EQ(toolRawValue(tool), QLatin1String(name));
        EXPECT_EQ(toolFromRawValue(QLatin1String(name)), tool) << name;
    }
    for (const char *other : {"", "Pen", "OVAL", "shape", "video ", "10"})
        EXPECT_EQ(toolFromRawValue(QLatin1String(other)), std::nullopt) << '"' << other << '"';
}

} // namespace
