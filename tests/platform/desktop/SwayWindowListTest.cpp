// Sway's window tree read as the windows the user sees, back to front.
#include "platform/desktop/wayland/SwayIpc.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

constexpr qint64 kOwnPid = 100;

struct Case {
    const char *name;
    const char *tree;
    // id, owner, title, frame (x, y, w, h), in the order listed
    std::vector<std::tuple<unsigned long, QString, QString, QRect>> expected;
};

class SwayTree : public ::testing::TestWithParam<Case> {};

TEST_P(SwayTree, ListsWhatShowsBackToFront) {
    const QJsonObject tree = QJsonDocument::fromJson(GetParam().tree).object();
    const QList<qn::WindowListEntry> found = qn::sway::windowsInTree(tree, kOwnPid);
    std::vector<std::tuple<unsigned long, QString, QString, QRect>> got;
    for (const qn::WindowListEntry &e : found) {
        EXPECT_TRUE(e.inPoints);
        got.emplace_back(e.id, e.owner, e.title, e.frame);
    }
    EXPECT_EQ(got, GetParam().expected);
}

// Two outputs; the first shows workspace 1 (a split of two windows, one nested, and a
// floating window above an X11 window's), the second workspace 3; workspace 2 is hidden,
// our own overlay floats over everything, and the scratchpad holds a window.
const char kDesk[] = R"({"id":1,"type":"root","nodes":[
 {"id":2147483647,"type":"output","name":"__i3","nodes":[{"id":2147483646,"type":"workspace","name":"__i3_scratch",
  "nodes":[],"floating_nodes":[{"id":90,"type":"floating_con","pid":9,"app_id":"stash","name":"kept",
  "visible":false,"rect":{"x":0,"y":0,"width":300,"height":200}}]}]},
 {"id":3,"type":"output","name":"HEADLESS-1","rect":{"x":0,"y":0,"width":1920,"height":1080},"nodes":[
  {"id":4,"type":"workspace","name":"1","nodes":[
   {"id":5,"type":"con","pid":11,"app_id":"editor","name":"notes","visible":true,
    "rect":{"x":0,"y":0,"width":960,"height":1080},"fullscreen_mode":0},
   {"id":6,"type":"con","layout":"splitv","nodes":[
    {"id":7,"type":"con","pid":12,"app_id":null,"window_properties":{"class":"XTerm"},"name":"shell",
     "visible":true,"rect":{"x":960,"y":0,"width":960,"height":540}},
    {"id":8,"type":"con","pid":13,"app_id":"viewer","name":"picture","visible":true,
     "rect":{"x":960,"y":540,"width":960,"height":540}}]}],
   "floating_nodes":[
    {"id":9,"type":"floating_con","pid":14,"app_id":"calc","name":"sum","visible":true,
     "rect":{"x":640,"y":300,"width":320,"height":240}},
    {"id":10,"type":"floating_con","pid":100,"app_id":"quillnest","name":"Quillnest capture","visible":true,
     "rect":{"x":0,"y":0,"width":1920,"height":1080}}]},
  {"id":20,"type":"workspace","name":"2","nodes":[
   {"id":21,"type":"con","pid":15,"app_id":"mail","name":"inbox","visible":false,
    "rect":{"x":0,"y":0,"width":1920,"height":1080}}]}]},
 {"id":30,"type":"output","name":"HEADLESS-2","rect":{"x":1920,"y":0,"width":1280,"height":720},"nodes":[
  {"id":31,"type":"workspace","name":"3","nodes":[
   {"id":32,"type":"con","pid":16,"app_id":"player","name":"movie","visible":true,
    "rect":{"x":1920,"y":0,"width":1280,"height":720}}]}]}]})";

// A full-screen window hides the rest of its workspace, floating ones too.
const char kFullScreen[] = R"({"id":1,"type":"root","nodes":[
 {"id":3,"type":"output","name":"HEADLESS-1","nodes":[{"id":4,"type":"workspace","name":"1","nodes":[
  {"id":5,"type":"con","pid":11,"app_id":"editor","name":"notes","visible":false,
   "rect":{"x":0,"y":0,"width":960,"height":1080}},
  {"id":6,"type":"con","pid":12,"app_id":"player","name":"movie","visible":true,"fullscreen_mode":1,
   "rect":{"x":0,"y":0,"width":1920,"height":1080}}],
  "floating_nodes":[{"id":9,"type":"floating_con","pid":14,"app_id":"calc","name":"sum","visible":false,
   "rect":{"x":640,"y":300,"width":320,"height":240}}]}]}]})";

// Tabs: only the front one shows.
const char kTabs[] = R"({"id":1,"type":"root","nodes":[
 {"id":3,"type":"output","name":"HEADLESS-1","nodes":[{"id":4,"type":"workspace","name":"1","nodes":[
  {"id":6,"type":"con","layout":"tabbed","nodes":[
   {"id":7,"type":"con","pid":12,"app_id":"a","name":"back tab","visible":false,
    "rect":{"x":0,"y":24,"width":1920,"height":1056}},
   {"id":8,"type":"con","pid":13,"app_id":"b","name":"front tab","visible":true,
    "rect":{"x":0,"y":24,"width":1920,"height":1056}}]}]}]}]})";

// Our overlay full-screen on the workspace: sway calls every other view there hidden, yet
// they are what the overlay shows frozen. A split, tabs (the front one first in the focus
// order) and a floating window.
const char kBehindOwnFullScreen[] = R"({"id":1,"type":"root","nodes":[
 {"id":3,"type":"output","name":"HEADLESS-1","nodes":[{"id":4,"type":"workspace","name":"1","visible":true,"nodes":[
  {"id":5,"type":"con","pid":11,"app_id":"editor","name":"notes","visible":false,
   "rect":{"x":0,"y":0,"width":960,"height":1080}},
  {"id":6,"type":"con","layout":"tabbed","focus":[8,7],"nodes":[
   {"id":7,"type":"con","pid":12,"app_id":"a","name":"back tab","visible":false,
    "rect":{"x":960,"y":24,"width":960,"height":1056}},
   {"id":8,"type":"con","pid":13,"app_id":"b","name":"front tab","visible":false,
    "rect":{"x":960,"y":24,"width":960,"height":1056}}]},
  {"id":10,"type":"con","pid":100,"app_id":"quillnest","name":"Quillnest capture","visible":true,
   "fullscreen_mode":1,"rect":{"x":0,"y":0,"width":1920,"height":1080}}],
  "floating_nodes":[{"id":9,"type":"floating_con","pid":14,"app_id":"calc","name":"sum","visible":false,
   "rect":{"x":640,"y":300,"width":320,"height":240}}]},
  {"id":20,"type":"workspace","name":"2","visible":false,"nodes":[
   {"id":21,"type":"con","pid":15,"app_id":"mail","name":"inbox","visible":false,
    "rect":{"x":0,"y":0,"width":1920,"height":1080}}]}]}]})";

INSTANTIATE_TEST_SUITE_P(
    Trees, SwayTree,
    ::testing::Values(Case{"ADesk",
                           kDesk,
                           {{5, "editor", "notes", QRect(0, 0, 960, 1080)},
                            {7, "XTerm", "shell", QRect(960, 0, 960, 540)},
                            {8, "viewer", "picture", QRect(960, 540, 960, 540)},
                            {32, "player", "movie", QRect(1920, 0, 1280, 720)},
                            {9, "calc", "sum", QRect(640, 300, 320, 240)}}},
                      Case{"AFullScreenWindow", kFullScreen, {{6, "player", "movie", QRect(0, 0, 1920, 1080)}}},
                      Case{"Tabs", kTabs, {{8, "b", "front tab", QRect(0, 24, 1920, 1056)}}},
                      Case{"BehindOurOwnFullScreenOverlay",
                           kBehindOwnFullScreen,
                           {{5, "editor", "notes", QRect(0, 0, 960, 1080)},
                            {8, "b", "front tab", QRect(960, 24, 960, 1056)},
                            {9, "calc", "sum", QRect(640, 300, 320, 240)}}},
                      // What a broken or empty answer gives: nothing to snap to.
                      Case{"NotATree", R"([1, 2])", {}},
                      Case{"ATreeOfNoWindows", R"({"id":1,"type":"root","nodes":[]})", {}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
