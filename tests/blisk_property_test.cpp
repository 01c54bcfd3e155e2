// SPDX-License-Identifier: MIT
// A property of blisk over generated files: its displays, read back, name
// every bad byte of the file in order, on the right line, and give back every
// good one.
#include "tests/ref/blisk.h"
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Line {
    int64_t lineno;
    std::string text;  // as a display gives it back: names turned into their bytes
};

// Reads the report back: displays decoded by the name of every byte, too-long
// reports kept apart. Every "<" of a display opens a name, since the files
// hold neither "<" nor ">".
void readback(const std::string& out, std::vector<Line>& displays, std::vector<int64_t>& toolong)
{
    std::map<std::string, char> byname;
    for (int b = 0; b < 256; ++b)
        if (ref::bliskbad(static_cast<unsigned char>(b)))
            byname[ref::bliskname(static_cast<unsigned char>(b))] = static_cast<char>(b);
    for (size_t pos = 0, nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        std::string report = out.substr(pos, nl - pos);
        size_t colon = report.find(": ");
        ASSERT_NE(colon, std::string::npos) << report;
        int64_t lineno = std::stoll(report.substr(0, colon));
        std::string rest = report.substr(colon + 2);
        if (rest.starts_with("<line too long>")) {
            toolong.push_back(lineno);
            continue;
        }
        std::string text;
        for (size_t i = 0; i < rest.size(); ++i) {
            ASSERT_TRUE(rest[i] >= ' ' && rest[i] <= '~') << "line " << lineno;
            if (rest[i] != '<') {
                text += rest[i];
                continue;
            }
            size_t close = rest.find('>', i);
            ASSERT_NE(close, std::string::npos) << "line " << lineno;
            auto name = byname.find(rest.substr(i + 1, close - i - 1));
            ASSERT_NE(name, byname.end()) << "line " << lineno << ": " << rest.substr(i, close - i + 1);
            text += name->second;
            i = close;
        }
        displays.push_back({lineno, text});
    }
}

TEST(BliskProperty, NamesEveryBadByteInOrder)
{
    // Lines of up to 1348 characters (each one input line), carriage returns
    // here and there that the text stream drops, a last line that may lack
    // its newline (short, so that no too-long report runs into its display).
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Gen gen(seed);
        std::string file;
        std::vector<std::string> lines;
        size_t count = 100 + gen.below(2000);
        for (size_t i = 0; i < count; ++i) {
            bool last = i + 1 == count;
            size_t len = gen.chance(10) && !last ? gen.below(1349) : gen.below(last ? 100 : 140);
            std::string text;
            while (text.size() < len) {
                char c = gen.chance(2 + seed % 5) ? static_cast<char>(gen.next()) : static_cast<char>(' ' + gen.below(95));
                if (c == '\n' || c == '\r' || c == '\x1a' || c == '\0' || c == '<' || c == '>')
                    continue;
                text += c;
                if (gen.chance(200))
                    file += '\r';
                file += c;
            }
            lines.push_back(text);
            if (i + 1 < count || gen.chance(2))
                file += gen.chance(3) ? "\r\n" : "\n";
        }
        TempFile f(file);
        Result r = runbinary("blisk", {f.path()});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, 0);

        std::vector<Line> displays;
        std::vector<int64_t> toolong;
        readback(r.out, displays, toolong);
        std::vector<Line> bad;
        std::vector<int64_t> longer;
        std::string badbytes, named;
        for (size_t i = 0; i < lines.size(); ++i) {
            int64_t lineno = static_cast<int64_t>(i) + 1;
            bool newline = i + 1 < lines.size() || file.back() == '\n';
            if (lines[i].size() + (newline ? 1 : 0) > 135)
                longer.push_back(lineno);
            bool anybad = false;
            for (char c : lines[i])
                if (ref::bliskbad(static_cast<unsigned char>(c))) {
                    badbytes += c;
                    anybad = true;
                }
            if (anybad)
                bad.push_back({lineno, lines[i]});
        }
        for (const Line& d : displays)
            for (char c : d.text)
                if (ref::bliskbad(static_cast<unsigned char>(c)))
                    named += c;
        EXPECT_TRUE(samebytes(named, badbytes));
        ASSERT_EQ(displays.size(), bad.size());
        for (size_t i = 0; i < bad.size(); ++i) {
            EXPECT_EQ(displays[i].lineno, bad[i].lineno);
            EXPECT_TRUE(samebytes(displays[i].text, bad[i].text)) << "line " << bad[i].lineno;
        }
        EXPECT_EQ(toolong, longer);
    }
}

} // namespace
