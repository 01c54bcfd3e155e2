// The EXAMPLES of every manual page, run as printed: each line "$ command"
// in an .EX block is run by the shell in a scratch folder with the built
// programs first on PATH, and must write exactly the lines that follow it
// (up to the next "$ " line or .EE) to standard output, nothing to standard
// error, and end with exit status 0.
#include "e2e.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> programs()
{
    std::istringstream words(VEMDA_PROGRAMS);
    std::vector<std::string> list;
    for (std::string word; words >> word;)
        list.push_back(word);
    return list;
}

struct Example {
    int line;  // of the command in the page
    std::string command;
    std::string out;
};

// The roff escapes that the examples use, turned back into what a user types.
std::string unroff(const std::string& text, int line)
{
    static const std::pair<std::string_view, std::string_view> escapes[] = {
        {"\\e", "\\"}, {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""},
    };
    std::string plain;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            plain += text[i++];
            continue;
        }
        bool known = false;
        for (auto [roff, ch] : escapes)
            if (std::string_view(text).substr(i).starts_with(roff)) {
                plain += ch;
                i += roff.size();
                known = true;
                break;
            }
        if (!known) {
            ADD_FAILURE() << "line " << line << ": escape the examples test does not know: " << text.substr(i);
            return plain;
        }
    }
    return plain;
}

std::vector<Example> examples(const std::string& page)
{
    std::ifstream in(std::string(VEMDA_MAN_DIR) + "/" + page + ".1");
    EXPECT_TRUE(in) << page << ".1 not found";
    std::vector<Example> found;
    bool section = false, block = false;
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
        if (text.starts_with(".SH"))
            section = text == ".SH EXAMPLES";
        else if (section && text == ".EX")
            block = true;
        else if (text == ".EE")
            block = false;
        else if (block && text.starts_with("$ "))
            found.push_back({n, unroff(text.substr(2), n), {}});
        else if (block && found.empty())
            ADD_FAILURE() << page << ".1 line " << n << ": output before any command";
        else if (block)
            found.back().out += unroff(text, n) + "\n";
    }
    return found;
}

// Runs every example, all in one scratch folder, so that one may use a file
// that an earlier one wrote; where names the source in a failure.
void runall(const std::vector<Example>& list, const std::string& where)
{
    char dir[] = "/tmp/vemda-man-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string bin = std::filesystem::absolute(VEMDA_BIN_DIR).string();
    for (const Example& ex : list) {
        RunSpec setup;
        setup.args = {"-c", "cd '" + std::string(dir) + "' && PATH='" + bin + "':$PATH && " + ex.command};
        Result r = run("/bin/sh", setup);
        EXPECT_EQ(r.out, ex.out) << where << " line " << ex.line << ": " << ex.command;
        EXPECT_EQ(r.err, "") << where << " line " << ex.line << ": " << ex.command;
        EXPECT_EQ(r.code, 0) << where << " line " << ex.line << ": " << ex.command;
    }
    std::filesystem::remove_all(dir);
}

class ManExamples : public testing::TestWithParam<std::string> {};

TEST_P(ManExamples, RunAsPrinted)
{
    const std::string page = GetParam();
    std::vector<Example> list = examples(page);
    ASSERT_FALSE(list.empty()) << page << ".1 has no examples";
    runall(list, page + ".1");
}

INSTANTIATE_TEST_SUITE_P(Pages, ManExamples, testing::ValuesIn(programs()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

} // namespace
