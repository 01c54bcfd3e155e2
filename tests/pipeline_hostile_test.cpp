// SPDX-License-Identifier: MIT
// The programs that share their work among threads, run as a user would
// under what makes threads hard: an address space too small for them all,
// and a standard input that the next command of a group reads on from.
#include "tests/kit/check.h"
#include "tests/kit/envvar.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Job {
    std::string prog;
    std::vector<std::string> args;  // "FILE" stands for the input file's path
};

Result runjob(const Job& job, const std::string& path, unsigned threads, rlim_t limit)
{
    EnvVar t("VEMDA_THREADS", std::to_string(threads));
    RunSpec s;
    for (const std::string& a : job.args)
        s.args.push_back(a == "FILE" ? path : a);
    s.in = RunSpec::In::File;
    s.infile = path;
    if (limit > 0)
        s.limits = {{RLIMIT_AS, limit}};
    return runbinary(job.prog, s);
}

TEST(PipelineHostile, ThreadsUnderAnAddressSpaceLimitGiveWhatOneThreadGives)
{
    // Wherever one thread does the work, any number of threads do it too,
    // shedding threads and chunks when memory runs short; where one thread
    // runs out of memory, so do they, after a beginning of the output.
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs memory of its own";
    std::string nums;
    for (int i = 1; i <= 600000; ++i)
        nums += std::to_string(i) + (i % 1000 == 0 ? "\t\n" : "\n");
    TempFile file(nums);
    const std::vector<Job> jobs{
        {"quarn", {"-n", "7"}},
        {"colpik", {"1-3", "5-6"}},
        {"blisk", {"FILE"}},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.prog);
        Result free = runjob(job, file.path(), 1, 0);
        ASSERT_EQ(free.code, 0);
        for (rlim_t mb : {4, 5, 6, 8, 10, 14, 24}) {
            SCOPED_TRACE(std::to_string(mb) + " MB");
            Result one = runjob(job, file.path(), 1, mb << 20);
            if (one.code == 127 && !one.err.starts_with(job.prog + ":"))
                continue;  // the loader could not start it
            for (unsigned threads : {2, 7, 16, 64}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                Result r = runjob(job, file.path(), threads, mb << 20);
                if (one.code == 0) {
                    expectrun(r, free.out, free.err, 0);
                } else {
                    EXPECT_EQ(r.code, 255);
                    EXPECT_EQ(r.err, one.err);
                    EXPECT_TRUE(free.out.starts_with(r.out));
                }
            }
        }
    }
}

TEST(PipelineHostile, LongLinesAcrossManyRangesAreCutAsOneThreadCutsThem)
{
    // A file whose lines are far longer than a chunk: no line end lies near
    // the start of most ranges, so a thread reads on through the ranges
    // after its own, in order, as one thread does; numbers, a Ctrl-Z in the
    // long stretch, and a stop there come out the same.
    std::string wide;
    for (int i = 0; wide.size() < 300000; ++i)
        wide += "w" + std::to_string(i) + (i % 7 == 0 ? "\t" : " ");
    std::string joined;
    for (int i = 0; i < 3000; ++i)
        joined += "&cont " + std::to_string(i) + "\n";
    std::string lines;
    for (int i = 0; i < 20000; ++i)
        lines += "line " + std::to_string(i) + (i % 3 ? "\n" : "\t7\n");
    const std::vector<std::string> texts{
        lines + wide + "\n" + lines + wide + wide + "\n" + lines,
        lines + wide.substr(0, 150000) + "\x1a" + wide + "\n" + lines,
        lines + "head\n" + joined + lines,
    };
    const std::vector<Job> jobs{
        {"quarn", {"-n", "7"}},
        {"colpik", {"1-3", "2040-2047"}},
        {"blisk", {"FILE"}},
    };
    for (size_t t = 0; t < texts.size(); ++t) {
        TempFile file(texts[t]);
        for (const Job& job : jobs) {
            SCOPED_TRACE(job.prog + " text " + std::to_string(t));
            EnvVar chunk("VEMDA_CHUNK", "4096");
            Result one = runjob(job, file.path(), 1, 0);
            expectrun(runjob(job, file.path(), 4, 0), one);
        }
    }
}

TEST(PipelineHostile, AStandardInputFileIsLeftJustAfterTheCtrlZ)
{
    // As head leaves its input after the lines it took: the next command of
    // a group reads on from just after the Ctrl-Z that ended the input, or
    // from the end, whatever the threads and chunks.
    std::string before;
    for (int i = 0; before.size() < 300000; ++i)
        before += "line " + std::to_string(i) + " of the part before\n";
    const std::string after = "after the end\n";
    std::string rest;
    while (rest.size() < 3000000)
        rest += after;
    for (const std::string& text : {before + "\x1a" + rest, before}) {
        TempFile file(text);
        std::string left = std::to_string(text.size() - std::min(text.size(), before.size() + 1)) + "\n";
        for (std::string prog : {"quarn", "colpik"}) {
            for (const char* threads : {"1", "16"}) {
                for (const char* chunk : {"4096", "1048576"}) {
                    SCOPED_TRACE(prog + " threads " + threads + " chunk " + chunk +
                                 (text.size() > before.size() ? ", Ctrl-Z" : ""));
                    EnvVar t("VEMDA_THREADS", threads), c("VEMDA_CHUNK", chunk);
                    RunSpec s;
                    s.args = {"-c", "\"$0\" $1 >/dev/null; exec wc -c", binpath(prog),
                              prog == "quarn" ? "-c e" : "1-2"};
                    s.in = RunSpec::In::File;
                    s.infile = file.path();
                    Result r = runbinary("/bin/sh", s);
                    expectrun(r, left, "", 0);
                }
            }
        }
    }
}

} // namespace
