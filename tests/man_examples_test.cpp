// SPDX-License-Identifier: MIT
// The EXAMPLES of every manual page and the examples of the README, run as
// printed: each line "$ command" is run by the shell in a scratch folder with
// the built programs first on PATH, and must write exactly the lines that
// follow it to standard output, nothing to standard error, and end with exit
// status 0. In a page the examples are the .EX blocks of EXAMPLES, and a
// command's output ends at the next "$ " line or .EE; in the README they are
// the indented code blocks that begin with "$ ", and the output ends at the
// next "$ " line or the end of the block.
#include "tests/kit/check.h"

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

// A code block is indented by four blanks more than the text it stands in:
// four at the top level, six in a list item.
std::vector<Example> readme_examples()
{
    std::ifstream in(std::string(VEMDA_SOURCE_DIR) + "/README.md");
    EXPECT_TRUE(in) << "README.md not found";
    std::vector<Example> found;
    size_t indent = 0;  // of the block's first line; 0 outside a block
    bool example = false;
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
        const size_t lead = text.find_first_not_of(' ');
        if (lead == std::string::npos || lead < (indent ? indent : 4)) {
            indent = 0;
            continue;
        }
        if (!indent) {
            indent = lead;
            example = text.compare(lead, 2, "$ ") == 0;
        }
        const std::string code = text.substr(indent);
        if (example && code.starts_with("$ "))
            found.push_back({n, code.substr(2), {}});
        else if (example)
            found.back().out += code + "\n";
    }
    return found;
}

// Runs every example, all in one scratch folder, so that one may use a file
// that an earlier one wrote; the given files of the source tree are copied
// there first. where names the source in a failure.
void runall(const std::vector<Example>& list, const std::string& where,
            const std::vector<std::string>& files = {})
{
    char dir[] = "/tmp/vemda-man-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const std::string& file : files) {
        std::filesystem::create_directories(std::filesystem::path(dir) / std::filesystem::path(file).parent_path());
        std::filesystem::copy_file(std::filesystem::path(VEMDA_SOURCE_DIR) / file, std::filesystem::path(dir) / file);
    }
    const std::string bin = std::filesystem::absolute(VEMDA_BIN_DIR).string();
    for (const Example& ex : list) {
        RunSpec setup;
        setup.args = {"-c", "cd '" + std::string(dir) + "' && PATH='" + bin + "':$PATH && " + ex.command};
        Result r = runbinary("/bin/sh", setup);
        SCOPED_TRACE(where + " line " + std::to_string(ex.line) + ": " + ex.command);
        expectrun(r, ex.out, "", 0);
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

// Every program has an example in the README, and every example runs as
// printed, the sample text at hand.
TEST(ReadmeExamples, RunAsPrinted)
{
    std::vector<Example> list = readme_examples();
    for (const std::string& prog : programs()) {
        bool shown = false;
        for (const Example& ex : list)
            shown = shown || ex.command.find(prog) != std::string::npos;
        EXPECT_TRUE(shown) << "the README has no example of " << prog;
    }
    runall(list, "README.md", {"examples/sample.txt"});
}

} // namespace
