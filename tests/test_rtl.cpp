/*
 * Runs the small runtime layer through its edge cases: 255-character strings, text-to-number
 * conversion, rounding, error reports, file reads, heap helpers and the zlib wrapper. Conversions
 * are driven from tables of input and expected result. Calls that end the process run in a child
 * through EXPECT_EXIT, which compares the exit code and what reached stderr. The error trap, the
 * memory tracking and the compression level are process-wide, so a test that changes one puts it
 * back before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "MISC/memhelp.h"
#include "MISC/rtl.h"
#include "korvlib/platform.h"
#include "korvlib/z.h"

// 250 letters and 10 digits make 260 characters, so the join keeps five digits. Comparison is by
// exact case and full length.
TEST(ShortString, JoinCutsAfter255) {
    s255 a = S(std::string(250, 'a'));
    s255 j = S_JOIN(a, "0123456789");
    EXPECT_EQ(j.len, 255);
    EXPECT_EQ(S_STR(j), std::string(250, 'a') + "01234");
    EXPECT_EQ(S(std::string(300, 'x')).len, 255);
    EXPECT_TRUE(S_EQ(S("abc"), "abc"));
    EXPECT_FALSE(S_EQ(S("abc"), "abC"));
    EXPECT_FALSE(S_EQ(S("abc"), "abcd"));
}

// The value is compared only when ok is true, so the 0 in refused rows is a filler.
struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
};

// The array is taken by reference so that N is deduced, and the converter is a parameter so that
// both signed forms share one loop.
template <size_t N>
static void EXPECT_CONVERSIONS(const IntCase (&cases)[N], bool (*convert)(std::string_view, int32_t&)) {
    for (const IntCase& c : cases) {
        int32_t v = 0;
        bool ok = convert(c.text, v);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Conversion, TextToInt32) {
    // Prefixes are $ and 0x for hex, % for binary and & for octal, so &17 is 1 * 8 + 7 = 15 and &8
    // is refused because 8 is no octal digit. A sign comes before the prefix. Blanks may lead but
    // not trail. The lowest value passes although its digits without the minus are out of range.
    const IntCase cases[] = {
        {"0", true, 0},          {"42", true, 42},
        {"-42", true, -42},      {"+7", true, 7},
        {" \t12", true, 12},     {"12 ", false, 0},
        {"", false, 0},          {"-", false, 0},
        {"$ff", true, 255},      {"0x1F", true, 31},
        {"-$10", true, -16},     {"%101", true, 5},
        {"&17", true, 15},       {"&8", false, 0},
        {"2147483647", true, 2147483647}, {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN}, {"-2147483649", false, 0},
        {"abc", false, 0},       {"1.5", false, 0},
        {"1e3", false, 0},       {"0x", false, 0},
    };
    EXPECT_CONVERSIONS(cases, RT_TEXT_TO_INT32);
}

// The decimal-only form reads what the general one reads, but no base prefix.
TEST(Conversion, TextToDec32) {
    // A leading zero does not switch to octal: 012 reads as 12.
    const IntCase cases[] = {
        {"0", true, 0},      {"-42", true, -42},   {"+7", true, 7},     {" \t012", true, 12},
        {"", false, 0},      {"-", false, 0},      {"12 ", false, 0},   {"1a", false, 0},
        {"$ff", false, 0},   {"0x1F", false, 0},   {"-$10", false, 0},  {"%101", false, 0},
        {"&17", false, 0},   {"2147483647", true, 2147483647},          {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN},          {"-2147483649", false, 0},
    };
    EXPECT_CONVERSIONS(cases, RT_TEXT_TO_DEC32);
}

TEST(Conversion, TextToUInt32) {
    uint32_t v;
    EXPECT_TRUE(RT_TEXT_TO_UINT32("258", v));
    // 258 is 0x102, so its low byte is 2.
    EXPECT_EQ(v & 0xFF, 2u);
    EXPECT_TRUE(RT_TEXT_TO_UINT32("4294967295", v));
    EXPECT_EQ(v, 4294967295u);
    EXPECT_FALSE(RT_TEXT_TO_UINT32("4294967296", v));
    EXPECT_FALSE(RT_TEXT_TO_UINT32("-1", v));
}

struct RealCase {
    const char* text;
    bool ok;
    double value;
};

TEST(Conversion, TextToReal) {
    // Digits on one side of the point are enough, but a bare point, a bare sign or an exponent
    // without digits is refused. The decimal separator is a point, never a comma.
    const RealCase cases[] = {
        {"0.7854", true, 0.7854}, {"0.7854 ", false, 0},  {" 0.5", true, 0.5},
        {"\t-2", true, -2},       {"+3.25", true, 3.25},  {"1e3", true, 1000},
        {"2.5E-1", true, 0.25},   {".5", true, 0.5},      {"5.", true, 5},
        {".", false, 0},          {"", false, 0},         {"1e", false, 0},
        {"1,5", false, 0},        {"abc", false, 0},      {"-", false, 0},
    };
    for (const RealCase& c : cases) {
        double v = -1;
        bool ok = RT_TEXT_TO_REAL(c.text, v);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Rounding, HalvesUpAndToEven) {
    // Up means towards plus infinity, so -2.5 gives -2. The value 0.49999999999999994 is the
    // largest double below one half: adding 0.5 to it rounds to 1.0, so a plain floor(x + 0.5)
    // would return 1 instead of 0.
    const struct {
        double x;
        int64_t up, even;
    } cases[] = {{2.5, 3, 2},   {-2.5, -2, -2}, {3.5, 4, 4},  {12.5, 13, 12}, {0.49999999999999994, 0, 0},
                 {-0.5, 0, 0},  {1.4, 1, 1},    {-1.6, -2, -2}, {16516.5, 16517, 16516}, {0, 0, 0}};
    for (auto& c : cases) {
        EXPECT_EQ(RT_ROUND_HALF_UP(c.x), c.up) << c.x;
        EXPECT_EQ(RT_ROUND_HALF_EVEN(c.x), c.even) << c.x;
    }
}

TEST(NumberText, RealFourDecimalsAndIntegers) {
    EXPECT_EQ(RT_REAL4_TEXT(0.5f), "0.5000");
    EXPECT_EQ(RT_REAL4_TEXT(-2.0f), "-2.0000");
    EXPECT_EQ(RT_REAL4_TEXT(1000.0f), "1000.0000");
    EXPECT_EQ(RT_REAL4_TEXT(0.2f), "0.2000");
    // Non-finite values have one text each, whatever the sign bit of a NaN.
    const struct {
        float value;
        const char* text;
    } odd[] = {{std::numeric_limits<float>::quiet_NaN(), "nan"},
               {std::copysign(std::numeric_limits<float>::quiet_NaN(), -1.0f), "nan"},
               {std::numeric_limits<float>::infinity(), "inf"},
               {-std::numeric_limits<float>::infinity(), "-inf"}};
    for (const auto& c : odd) EXPECT_EQ(RT_REAL4_TEXT(c.value), c.text) << std::signbit(c.value);
    EXPECT_EQ(RT_INT_TEXT(-2147483648LL), "-2147483648");
    EXPECT_EQ(RT_INT_TEXT(0), "0");
}

// EXPECT_EXIT matches stderr only, while the report is written to stdout. The call sits inside the
// tested statement, so only the child process has its output redirected.
static void redirect_stdout_to_stderr() { dup2(2, 1); }

TEST(RuntimeError, ReportAndExitCode) {
    EXPECT_EXIT((redirect_stdout_to_stderr(), RT_ERROR(103)), testing::ExitedWithCode(103), "^Runtime error 103\n");
    EXPECT_EXIT((redirect_stdout_to_stderr(), RT_STRICT_INT32("abc")), testing::ExitedWithCode(RTE_INVALID_NUMERIC),
                "Runtime error 106\n\"abc\" is an invalid integer");
    // The dollar is escaped because it is an anchor in a regular expression.
    EXPECT_EXIT((redirect_stdout_to_stderr(), RT_STRICT_DEC32("$1")), testing::ExitedWithCode(RTE_INVALID_NUMERIC),
                "Runtime error 106\n\"\\$1\" is an invalid integer");
}

TEST(RuntimeError, FileReads) {
    rtfile f;
    EXPECT_FALSE(RT_OPEN_READ(f, "/nonexistent/file"));
    EXPECT_EXIT((redirect_stdout_to_stderr(), RT_READLN(f)), testing::ExitedWithCode(103), "Runtime error 103");
    char path[] = "/tmp/korvrtlXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Each kind of line end appears once, and the last line has none. CR LF must count as a single
    // end, or an empty line would come between one and two.
    const char text[] = "one\r\ntwo\rthree\nfour";
    ASSERT_EQ(write(fd, text, strlen(text)), (ssize_t)strlen(text));
    close(fd);
    ASSERT_TRUE(RT_OPEN_READ(f, path));
    EXPECT_EQ(S_STR(RT_READLN(f)), "one");
    EXPECT_EQ(S_STR(RT_READLN(f)), "two");
    EXPECT_EQ(S_STR(RT_READLN(f)), "three");
    EXPECT_EQ(S_STR(RT_READLN(f)), "four");
    EXPECT_TRUE(RT_EOF(f));
    EXPECT_EXIT((redirect_stdout_to_stderr(), RT_READLN(f)), testing::ExitedWithCode(100), "Runtime error 100");
    char buf[4];
    EXPECT_EXIT((redirect_stdout_to_stderr(), RT_READ(f, buf, 1)), testing::ExitedWithCode(100), "Runtime error 100");
    RT_CLOSE(f);
    unlink(path);
    // A file that opens but cannot be read (the process's memory at address 0 gives
    // EIO): every line read, and the end test, is a read error.
    for (int step = 0; step < 3; step++) {
        // The file is opened afresh for each step, and the failing read itself happens in the
        // child.
        ASSERT_TRUE(RT_OPEN_READ(f, "/proc/self/mem"));
        auto read = [&] {
            redirect_stdout_to_stderr();
            if (step == 0) RT_READLN(f);
            if (step == 1) RT_READLN_OR_EMPTY(f);
            if (step == 2) RT_EOF(f);
        };
        EXPECT_EXIT(read(), testing::ExitedWithCode(100), "Runtime error 100") << step;
        RT_CLOSE(f);
    }
}

// A folder, or a name that a zero byte would cut short, is no file to read.
TEST(RuntimeError, NamesThatAreNoFile) {
    rtfile f;
    EXPECT_FALSE(RT_OPEN_READ(f, "/tmp"));
    // The length is given by hand, 5 + 1 + 5 = 11, because a view built from the bare literal
    // would stop at the zero byte.
    EXPECT_FALSE(RT_OPEN_READ(f, std::string_view("/tmp/\0x.raw", 11)));
    EXPECT_FALSE(RT_OPEN_WRITE(f, std::string_view("/tmp/\0x.raw", 11)));
    EXPECT_FALSE(f.open);
}

// A fuzzing target takes the report back, then closes the files and returns the
// blocks the interrupted reader held.
struct TRAPPED {
    int code;
};
TEST(RuntimeError, TrapTakesTheReportBack) {
    // Throwing from the trap leaves the failing call at once, so the process survives and code_of
    // can return the code. Its 0 stands for no report.
    RT_TRAP = [](int code) { throw TRAPPED{code}; };
    auto code_of = [](auto call) {
        try {
            call();
        } catch (const TRAPPED& t) {
            return t.code;
        }
        return 0;
    };
    const int before = RT_OPEN_COUNT();
    rtfile f;
    ASSERT_TRUE(RT_OPEN_READ(f, "/dev/null"));
    char c;
    EXPECT_EQ(code_of([&] { RT_READ(f, &c, 1); }), 100);
    EXPECT_EQ(code_of([] { RT_STRICT_INT32("x"); }), RTE_INVALID_NUMERIC);
    // The throw does not close the file; it still counts as open until RT_CLOSE_ALL.
    EXPECT_EQ(RT_OPEN_COUNT(), before + 1);
    RT_CLOSE_ALL();
    EXPECT_EQ(RT_OPEN_COUNT(), 0);

    MEM_TRACK(true);
    void* kept = MEM_GET(16, S("kept"));
    void* returned = MEM_GET(16, S("returned"));
    // A freed block leaves the tracking list, so one of the two remains for MEM_RETURN_ALL.
    MEM_FREE(returned);
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(MEM_TRACKED(), 1);
    MEM_RETURN_ALL();  // under the sanitizers: no leak, no double free
    EXPECT_EQ(MEM_TRACKED(), 0);
    // A smaller machine: blocks past the limit get the out-of-memory report.
    MEM_TRACK(true, 100);
    void* first = MEM_GET(64, S("first"));
    // The limit is 100 bytes: 64 fit, but 64 + 64 = 128 do not. Once the first block is freed,
    // another 64 fit again.
    EXPECT_EQ(code_of([] { MEM_GET(64, S("second")); }), RTE_HEAP_OVERFLOW);
    MEM_FREE(first);
    MEM_FREE(first = MEM_GET(64, S("again")));
    MEM_TRACK(false);
    // With the trap left in place, later exit tests would see a throw instead of an exit code.
    RT_TRAP = nullptr;
}

TEST(Memhelp, PasstrAndFree) {
    char* p = PASSTR(S(""));
    EXPECT_EQ(p, PASSTR_BUFFER);
    EXPECT_EQ(p[0], 0);
    std::string long_text(255, 'q');
    p = PASSTR(S(long_text));
    EXPECT_EQ(std::string(p), long_text);
    EXPECT_EQ(p[255], 0);
    // The result points into one shared buffer, so it holds only until the next call.
    char* first = PASSTR(S("first"));
    PASSTR(S("second"));
    EXPECT_STREQ(first, "second");

    void* block = MEM_GET(16, S("x"));
    MEM_FREE(block);
    // MEM_FREE clears the caller's pointer, whereas PLATFORM_FREEMEM leaves it as it was.
    EXPECT_EQ(block, nullptr);
    void* other = PLATFORM_GETMEM(16, S("y"));
    void* copy = other;
    PLATFORM_FREEMEM(other);
    EXPECT_EQ(other, copy);
}

TEST(Zlib, CompressSizesAndRoundTrip) {
    // The buffer size is the length times 1.001, rounded with halves up, plus 12: 16500 gives
    // 16516.5, then 16517, then 16529.
    const struct {
        int32_t sl, bsize;
    } sizes[] = {{0, 12}, {1000, 1013}, {16500, 16529}};
    std::vector<uint8_t> data(16500);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 % 251);
    for (auto& c : sizes) {
        zPack p;
        EXPECT_EQ(ZCOMPRESS(data.data(), c.sl, p), 0);
        EXPECT_EQ(p.BSIZE, c.bsize);
        if (c.sl == 0) {
            EXPECT_EQ(p.CSIZE, 8);
        }
        uint8_t* out = nullptr;
        int32_t dl = c.sl;
        EXPECT_EQ(ZUNCOMPRESS(out, dl, p.BUFFER, p.CSIZE), 0);
        EXPECT_EQ(dl, c.sl);
        EXPECT_EQ(memcmp(out, data.data(), c.sl), 0);
        if (c.sl >= 1000) {
            int32_t small = c.sl - 1;
            uint8_t* out2 = nullptr;
            // One byte too little room gives -5, zlib's Z_BUF_ERROR, and leaves the length as
            // passed in.
            EXPECT_EQ(ZUNCOMPRESS(out2, small, p.BUFFER, p.CSIZE), -5);
            EXPECT_EQ(small, c.sl - 1);
            PLATFORM_FREEMEM(out2);
        }
        PLATFORM_FREEMEM(out);
        PLATFORM_FREEMEM(p.BUFFER);
    }
}

TEST(Zlib, LevelZeroAndBadLevelAndDamagedStream) {
    uint8_t data[100];
    memset(data, 'k', sizeof data);
    ZSETLEVEL(0);
    zPack p;
    EXPECT_EQ(ZCOMPRESS(data, 100, p), 0);
    EXPECT_GT(p.CSIZE, 100);  // stored, not packed
    uint8_t* out;
    int32_t dl = 100;
    EXPECT_EQ(ZUNCOMPRESS(out, dl, p.BUFFER, p.CSIZE), 0);
    EXPECT_EQ(memcmp(out, data, 100), 0);
    PLATFORM_FREEMEM(out);
    // In a stored stream this byte belongs to the block length, which is followed by its
    // complement. Flipping it makes the two disagree, which zlib reports as -3, Z_DATA_ERROR.
    p.BUFFER[3] ^= 0xFF;
    dl = 100;
    EXPECT_EQ(ZUNCOMPRESS(out, dl, p.BUFFER, p.CSIZE), -3);
    EXPECT_EQ(dl, 100);
    PLATFORM_FREEMEM(out);
    PLATFORM_FREEMEM(p.BUFFER);
    ZSETLEVEL(42);
    // A refused level gives -2, Z_STREAM_ERROR, and the packed size then equals the buffer size,
    // so it says nothing about a stream.
    EXPECT_EQ(ZCOMPRESS(data, 100, p), -2);
    EXPECT_EQ(p.CSIZE, p.BSIZE);
    PLATFORM_FREEMEM(p.BUFFER);
    // The level outlasts the call, so it goes back to 9 for whatever runs next.
    ZSETLEVEL(9);
}
