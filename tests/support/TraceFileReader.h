#pragma once
// Reads an application trace file back: UTF-16 little endian with byte-order mark, CR LF lines.

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace pelk::test {

struct TraceFileContent
{
    bool hasBom = false;
    QStringList lines;
};

inline TraceFileContent ReadTraceFile(const QString& fileName)
{
    TraceFileContent content;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << fileName.toStdString();
        return content;
    }
    QByteArray bytes = file.readAll();
    content.hasBom = bytes.startsWith("\xFF\xFE");
    if (content.hasBom)
        bytes.remove(0, 2);
    EXPECT_EQ(bytes.size() % 2, 0) << "odd byte count in " << fileName.toStdString();
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(quint8(bytes[2 * i]) | (quint8(bytes[2 * i + 1]) << 8)));
    if (text.isEmpty())
        return content;
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n"))) << "last line without CR LF";
    content.lines = text.split(QStringLiteral("\r\n"));
    if (!content.lines.isEmpty() && content.lines.last().isEmpty())
        content.lines.removeLast();
    return content;
}

/// The text of a trace line after its time, thread and type columns.
inline QString AfterColumns(const QString& line, int columns)
{
    // Columns are left-aligned and padded; the time column itself holds one blank.
    const int widths[] = {24, 9, 5, 32, 20};
    int position = 0;
    for (int i = 0; i < columns; ++i)
        position += widths[i] + 1;
    return line.mid(position);
}

} // namespace pelk::test
