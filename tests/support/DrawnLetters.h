#pragma once
// Whether a font draws a text letter for letter: each character with its own glyph of
// the font, as the text is laid out for drawing, so that no contextual alternate stands
// in for it (Inter draws the x of "1024x768" as a multiplication sign).
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace qn::test {

// The text must be one the font has every letter of, left to right.
inline ::testing::AssertionResult drawnLetterForLetter(const QFont &font, const QString &text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> drawn;
    for (const QGlyphRun &run : layout.glyphRuns())
        drawn += run.glyphIndexes();
    const QList<quint32> own = QRawFont::fromFont(font).glyphIndexesForString(text);
    if (drawn == own)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << '"' << text.toStdString() << "\" is drawn with glyphs";
    for (const quint32 g : drawn)
        failure << ' ' << g;
    failure << " where its letters are";
    for (const quint32 g : own)
        failure << ' ' << g;
    return failure;
}

} // namespace qn::test
