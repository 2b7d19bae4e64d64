// Run-time library: the semantics every unit of the engine relies on.
// Short strings, the run-time error report, checked file reads, text-to-number
// conversions, rounding and number texts live here once.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

typedef uint8_t kbool;  // a one-byte boolean as records and files hold it

// Short string: a length byte and up to 255 characters; 256 bytes in records.
#pragma pack(push, 1)
struct s255 {
    uint8_t len;
    char ch[255];
};
#pragma pack(pop)
static_assert(sizeof(s255) == 256, "short strings are 256 bytes in records");

s255 S(std::string_view text);                  // cut after the 255th character
s255 S_JOIN(const s255& a, std::string_view b);  // a + b, cut after the 255th character
s255 S_JOIN(const s255& a, const s255& b);
std::string_view S_VIEW(const s255& s);
std::string S_STR(const s255& s);
bool S_EQ(const s255& a, const s255& b);  // same length, same characters
bool S_EQ(const s255& a, std::string_view b);
// Guards against a stored length byte that claims more than the record holds.
inline int S_LEN(const s255& s) { return s.len; }

// Run-time error report: "Runtime error N" on standard output, exit code N.
enum {
    RTE_FILE_NOT_FOUND = 2,
    RTE_READ_PAST_END = 100,
    RTE_WRITE_ERROR = 101,
    RTE_FILE_NOT_OPEN = 103,
    RTE_INVALID_NUMERIC = 106,
    RTE_RANGE_CHECK = 201,  // a value outside the range its record allows
    RTE_HEAP_OVERFLOW = 203,
};
[[noreturn]] void RT_ERROR(int code);
// The machine's physical memory in bytes, asked once; INT64_MAX when unknown.
int64_t RT_PHYSICAL_MEMORY();
// The most any block can be: physical memory and swap (on Windows the commit limit:
// physical memory and paging files), asked once.
int64_t RT_MEMORY_CEILING();
// The bytes the process can still take, read afresh at every call: everything the
// system would give it before refusing a page. The smallest of the system's available
// memory and free swap, the address-space and data limits less what the process
// holds, and for its memory cgroup and each cgroup above it the limit less the usage,
// plus the file cache the kernel reclaims first (active and inactive, clean and dirty)
// and the swap the cgroup may still use. On Windows: what the system can still commit,
// within the address space left. INT64_MAX when no figure is known.
int64_t RT_MEMORY_ROOM();
#ifndef KORV_WINDOWS
// The system's share of RT_MEMORY_ROOM (available memory and swap, memory cgroups),
// read from the kernel's files below the folder ROOT: "" for the system itself, a
// folder of a test's own that holds proc/meminfo, proc/self/mountinfo,
// proc/self/cgroup and the cgroup folders the mount table names. Without a readable
// mount table the standard mount points are tried: sys/fs/cgroup/memory (version 1's
// memory controller) and sys/fs/cgroup (the unified hierarchy).
int64_t RT_MEMORY_ROOM_BELOW(const char* root);
#endif
// The folder of the process's memory cgroup (Linux: version 1's memory hierarchy
// where it is mounted, else the unified one) into DIR; false when there is none.
bool RT_MEMORY_CGROUP(char* dir, size_t cap);
// Strict conversion failure: the report names the text as an invalid integer.
[[noreturn]] void RT_INVALID_INTEGER(std::string_view text);
// Taking the report back: while set, both reports call RT_TRAP with the error code
// first, without writing anything; a trap that does not return (it throws or jumps
// to its caller) keeps the program going. The programs never set it; a fuzzing
// target does, to run the next input in the same process.
extern void (*RT_TRAP)(int code);
// The report's hook: while set, both reports hand it their text (the lines as they
// are then written to standard output) before writing it and ending the program.
// The Windows program sets its message box titled "Error" at start-up; the text is
// in fixed storage, since it may be the heap that is out.
extern void (*RT_REPORT_HOOK)(const char* text);
// Closes every file the run-time unit opened and has not closed: what a trapped
// report leaves open. The rtfile records that named them are not touched.
void RT_CLOSE_ALL();
int RT_OPEN_COUNT();  // files opened and not yet closed

// A file as the run-time library sees it: opened with checking off, so a failed
// open is noticed only by the first read (103); a short read gives 100.
struct rtfile {
    FILE* f = nullptr;
    bool open = false;
};
bool RT_OPEN_READ(rtfile& file, std::string_view name);   // unchecked: returns success
bool RT_OPEN_WRITE(rtfile& file, std::string_view name);  // unchecked: returns success
void RT_CLOSE(rtfile& file);                               // checked
void RT_READ(rtfile& file, void* dst, int64_t count);      // checked, whole count or 100
void RT_WRITE(rtfile& file, const void* src, int64_t count);  // checked
bool RT_EOF(rtfile& file);                                 // checked (103 when not open)
int64_t RT_FILESIZE(rtfile& file);                         // checked
// ReadLn into a short string: at most 255 characters, the rest of the line skipped.
// A line ends at LF, CR LF or a lone CR. At the end of the file: error 100. In all the
// line reads and RT_EOF a stream error (a directory, an I/O error) is error 100 too.
s255 RT_READLN(rtfile& file);
// The same, but a read at the end of the file gives an empty line (text-file ReadLn).
s255 RT_READLN_OR_EMPTY(rtfile& file);
void RT_WRITELN(rtfile& file, std::string_view text);  // with the platform's line ending

// Text-to-number conversions.
// Integers: leading blanks and tabs, an optional sign, then "$" or "0x" (hex),
// "%" (binary), "&" (octal) or decimal digits; the whole rest must be digits.
bool RT_TEXT_TO_INT32(std::string_view text, int32_t& out);    // signed 32-bit range
bool RT_TEXT_TO_UINT32(std::string_view text, uint32_t& out);  // no minus sign
// Strict: a text that does not convert ends the program with the invalid-integer report.
int32_t RT_STRICT_INT32(std::string_view text);
// Decimal only: as RT_TEXT_TO_INT32 without the base prefixes ("$1", "0x1", "%1" and
// "&2" do not convert); the strict form ends with the invalid-integer report.
bool RT_TEXT_TO_DEC32(std::string_view text, int32_t& out);
int32_t RT_STRICT_DEC32(std::string_view text);
// Reals: leading blanks and tabs, optional sign, digits with an optional "." and
// fraction (at least one digit), optional exponent; the whole text must be used.
bool RT_TEXT_TO_REAL(std::string_view text, double& out);

// Rounding to a whole number.
int64_t RT_ROUND_HALF_UP(double x);    // halves towards plus infinity
int64_t RT_ROUND_HALF_EVEN(double x);  // halves to the even neighbour
// The program's own rule: halves upward on Linux and MorphOS, to even on Windows.
inline int64_t RT_ROUND(double x) {
#ifdef KORV_WINDOWS
    return RT_ROUND_HALF_EVEN(x);
#else
    return RT_ROUND_HALF_UP(x);
#endif
}

// Number texts.
std::string RT_INT_TEXT(int64_t value);  // decimal, minus sign, no padding
// Fixed point, four decimals: 0.5000, -2.0000; "nan", "inf" and "-inf" for the others,
// whatever the sign bit of a NaN.
std::string RT_REAL4_TEXT(double value);

// Exit procedures: the program's chain of routines run at its end. A routine that
// installs itself keeps the one it replaced and puts it back when it runs.
extern void (*RT_EXITPROC)();
void RT_RUN_EXITPROCS();  // runs the chain until it is empty
