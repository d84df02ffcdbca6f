// The lesson run with too little memory to hold the word it is given.

#include <string>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "child.h"
#include "transcript.h"

namespace {

TEST(OutOfMemory, AWordTooLongToStoreEndsTheReadAndTheRunGoesOn)
{
    const std::string tail = " tail\n";
    const child::Fd input = child::file_with(std::string(64 << 20, 'x') + tail);

    // 32 MiB of address space: enough to run the lesson, too little to hold the word.
    const child::Result result = child::run(
        {{"sh", "-c", "ulimit -v 32768 && exec \"$0\"", scope_lesson::kLessonPath}}, input.get());

    EXPECT_EQ(result.out, kTranscript);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit, child::exited(0));
    // The read stopped inside the word, where storage ran out.
    EXPECT_GT(child::rest_of(input).size(), tail.size());
}

} // namespace
