#include "platform/files/LaunchAtLogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qn;

namespace {
// Points XDG_CONFIG_HOME at a folder of its own for one test.
class ConfigHome {
public:
    ConfigHome() : m_old(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8()); }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", m_old); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

void writeEntry(const QString &text) {
    QDir().mkpath(QFileInfo(LaunchAtLogin::entryPath()).absolutePath());
    QFile f(LaunchAtLogin::entryPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}
} // namespace

TEST(LaunchAtLogin, TheAutostartEntryIsTheState) {
    ConfigHome home;
    EXPECT_EQ(LaunchAtLogin::entryPath(), home.path() + QStringLiteral("/autostart/quillnest.desktop"));
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    EXPECT_TRUE(LaunchAtLogin::setEnabled(true));
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    QFile f(LaunchAtLogin::entryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(LaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(QFile::exists(LaunchAtLogin::entryPath()));
    EXPECT_TRUE(LaunchAtLogin::setEnabled(false)); // nothing to remove is fine
}

TEST(LaunchAtLogin, EntriesSwitchedOffByTheDesktopReadAsOff) {
    ConfigHome home;
    struct Case {
        const char *text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=quillnest\n", true},
        {"[Desktop Entry]\nType=Application\nHidden=true\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Other]\nHidden=true\n[Desktop Entry]\nExec=q\n", true},
        // Entries that start nothing (an earlier version wrote the first one).
        {"[Desktop Entry]\nType=Application\nExec=\"\"\n", false},
        {"[Desktop Entry]\nType=Application\nExec = \n", false},
        {"[Desktop Entry]\nType=Application\n[Other]\nExec=q\n", false},
    };
    for (const Case &c : cases) {
        writeEntry(QString::fromLatin1(c.text));
        EXPECT_EQ(LaunchAtLogin::isEnabled(), c.enabled) << c.text;
    }
}

// The path as written to Exec=: one argument in double quotes, escaped for the command
// line (\" \` \$ \\, %%), then backslashes doubled again for the key's string value;
// with a "%" in it, an argument of /bin/sh; not UTF-8 (which an entry cannot hold), a
// format of the shell's printf with the odd bytes (and every sign) as octal escapes.
TEST(LaunchAtLogin, ExecQuotesThePathForTheCommandLineThenForTheValue) {
    struct Case {
        const char *path;
        const char *exec;
    } cases[] = {
        {"/usr/bin/quillnest", R"("/usr/bin/quillnest")"},
        {"/opt/my apps/quillnest", R"("/opt/my apps/quillnest")"},
        {"/opt/100% done/quillnest", R"("/bin/sh" "-c" "exec \\"\\$0\\"" "/opt/100%% done/quillnest")"},
        {"/opt/%d %%/quillnest", R"("/bin/sh" "-c" "exec \\"\\$0\\"" "/opt/%%d %%%%/quillnest")"},
        {"/opt/back\\slash/quillnest", R"("/opt/back\\\\slash/quillnest")"},
        {"/opt/say \"hi\"/quillnest", R"("/opt/say \\"hi\\"/quillnest")"},
        {"/opt/it's/quillnest", R"("/opt/it's/quillnest")"},
        {"/opt/$HOME/quillnest", R"("/opt/\\$HOME/quillnest")"},
        {"/opt/`id`/quillnest", R"("/opt/\\`id\\`/quillnest")"},
        {"/opt/\\\"$`%/quillnest", R"("/bin/sh" "-c" "exec \\"\\$0\\"" "/opt/\\\\\\"\\$\\`%%/quillnest")"},
        {"/opt/Программы ü 写真/quillnest", R"("/opt/Программы ü 写真/quillnest")"},
        {"/opt/two\nlines\tand tab/quillnest", R"("/opt/two\nlines\tand tab/quillnest")"},
        {"/opt/a=b;c#d/quillnest", R"("/opt/a=b;c#d/quillnest")"},
        {"/opt/lat\xe9in1 \xff/quillnest",
         R"("/bin/sh" "-c" "p=\\$(printf \\"\\$0\\"x) && exec \\"\\${p%%x}\\"" "/opt/lat\\\\351in1 \\\\377/quillnest")"},
        {"/opt/\xff 100% \"$`\\\n/quillnest",
         R"("/bin/sh" "-c" "p=\\$(printf \\"\\$0\\"x) && exec \\"\\${p%%x}\\"" "/opt/\\\\377 100\\\\045 \\\\042\\\\044\\\\140\\\\134\\\\012/quillnest")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LaunchAtLogin::quotedExec(QByteArray(c.path)), QString::fromUtf8(c.exec)) << c.path;
    EXPECT_TRUE(LaunchAtLogin::entryText("/opt/my apps/quillnest")
                    .contains(QStringLiteral("\nExec=\"/opt/my apps/quillnest\"\n")));
}
