#include "MISC/rtl.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/stat.h>

#ifdef KORV_WINDOWS
#include <windows.h>

static const char LINE_END[] = "\r\n";
#else
#include <unistd.h>
static const char LINE_END[] = "\n";
#endif

s255 S(std::string_view text) {
    s255 s;
    size_t n = text.size() > 255 ? 255 : text.size();
    s.len = (uint8_t)n;
    if (n) memcpy(s.ch, text.data(), n);  // an empty view may hold no pointer
    // The unused tail is zeroed because records hold all 256 bytes: equal texts then give equal
    // records, with no stray stack bytes in them.
    memset(s.ch + n, 0, 255 - n);
    return s;
}

// The view points into the string passed in, so it must not outlive it; S_STR makes a copy that
// may.
std::string_view S_VIEW(const s255& s) { return std::string_view(s.ch, s.len); }
std::string S_STR(const s255& s) { return std::string(s.ch, s.len); }

s255 S_JOIN(const s255& a, std::string_view b) {
    std::string joined(S_VIEW(a));
    joined.append(b);
    // The join is built at full length and cut by S: 200 and 100 characters give the first 255 of
    // the 300.
    return S(joined);
}

s255 S_JOIN(const s255& a, const s255& b) { return S_JOIN(a, S_VIEW(b)); }

bool S_EQ(const s255& a, std::string_view b) { return S_VIEW(a) == b; }
bool S_EQ(const s255& a, const s255& b) { return S_VIEW(a) == S_VIEW(b); }

void (*RT_REPORT_HOOK)(const char* text) = nullptr;

static void report(const char* text) {
    fflush(stdout);
    if (RT_REPORT_HOOK) RT_REPORT_HOOK(text);
    fputs(text, stdout);
    fflush(stdout);
}

// The report is out: the program ends with CODE. On Windows the process ends at
// once, because the sound library's threads race the run-time library's clean-up.
[[noreturn]] static void end_program(int code) {
#ifdef KORV_WINDOWS
    // TerminateProcess does not flush the C library's buffers, so text still waiting in open files
    // is written out first.
    fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), (UINT)code);
#endif
    exit(code);
}

void (*RT_TRAP)(int code) = nullptr;

// Set while a report is being written: a heap that fails the report itself ends
// the program at once instead of reporting again.
static int REPORTING = 0;

// The report is built without heap blocks: it may be the heap that is out.
void RT_ERROR(int code) {
    if (RT_TRAP) RT_TRAP(code);
    if (REPORTING) end_program(REPORTING);
    char text[40];
    snprintf(text, sizeof text, "Runtime error %d\n", code);
    REPORTING = code;
    report(text);
    REPORTING = 0;
    end_program(code);
}

void RT_INVALID_INTEGER(std::string_view text) {
    if (RT_TRAP) RT_TRAP(RTE_INVALID_NUMERIC);
    const std::string report_text = "Runtime error " + std::to_string(RTE_INVALID_NUMERIC) + "\n\"" +
                                    std::string(text) + "\" is an invalid integer\n";
    REPORTING = RTE_INVALID_NUMERIC;
    report(report_text.c_str());
    REPORTING = 0;
    end_program(RTE_INVALID_NUMERIC);
}

// The standard containers take their blocks through operator new: a heap that
// cannot give one ends the program with the same out-of-memory report as MEM_GET.
static void HEAP_EXHAUSTED() { RT_ERROR(RTE_HEAP_OVERFLOW); }
[[maybe_unused]] static const bool HEAP_HANDLER_SET = (std::set_new_handler(HEAP_EXHAUSTED), true);

// The files open now, for RT_CLOSE_ALL.
static std::vector<FILE*> OPEN_FILES;

// A name is a whole file name: one that holds a zero byte names no file (the C library
// would cut it there, at a folder for instance), and a folder is no file to read.
static bool open_file(rtfile& file, std::string_view name, const char* mode) {
    file.f = name.find('\0') == std::string_view::npos ? fopen(std::string(name).c_str(), mode) : nullptr;
    struct stat st;
    // On some systems fopen opens a folder for reading without complaint, so the kind is checked
    // on the open stream.
    if (file.f && fstat(fileno(file.f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(file.f);
        file.f = nullptr;
    }
    file.open = file.f != nullptr;
    if (file.open) OPEN_FILES.push_back(file.f);
    return file.open;
}

// Binary mode in both directions keeps the C library from translating line ends; the line routines
// handle them themselves.
bool RT_OPEN_READ(rtfile& file, std::string_view name) { return open_file(file, name, "rb"); }
bool RT_OPEN_WRITE(rtfile& file, std::string_view name) { return open_file(file, name, "wb"); }

static void forget_file(FILE* f) {
    for (size_t i = 0; i < OPEN_FILES.size(); i++) {
        if (OPEN_FILES[i] == f) {
            // The last entry fills the gap, so removal moves one element and the list keeps no
            // order.
            OPEN_FILES[i] = OPEN_FILES.back();
            OPEN_FILES.pop_back();
            return;
        }
    }
}

void RT_CLOSE_ALL() {
    // The rtfile records still say open and hold closed streams afterwards, so they must be opened
    // anew before any other use.
    for (FILE* f : OPEN_FILES) fclose(f);
    OPEN_FILES.clear();
}

int RT_OPEN_COUNT() { return (int)OPEN_FILES.size(); }

static void need_open(rtfile& file) {
    if (!file.open) RT_ERROR(RTE_FILE_NOT_OPEN);
}

void RT_CLOSE(rtfile& file) {
    need_open(file);
    // The record and the list are cleared before the result is tested: fclose gives up the stream
    // even when it fails, and a trap may leave from RT_ERROR. Otherwise a later RT_CLOSE_ALL would
    // close the stream twice.
    forget_file(file.f);
    int rc = fclose(file.f);
    file.f = nullptr;
    file.open = false;
    if (rc != 0) RT_ERROR(RTE_WRITE_ERROR);
}

void RT_READ(rtfile& file, void* dst, int64_t count) {
    need_open(file);
    // A negative count would turn into a huge size_t in fread, so it is refused here; a count of
    // zero still needs an open file.
    if (count < 0) RT_ERROR(RTE_READ_PAST_END);
    if (count == 0) return;
    if ((int64_t)fread(dst, 1, (size_t)count, file.f) != count) RT_ERROR(RTE_READ_PAST_END);
}

void RT_WRITE(rtfile& file, const void* src, int64_t count) {
    need_open(file);
    if (count <= 0) return;
    // Output is buffered, so a full disk may show up only when RT_CLOSE flushes the rest, with the
    // same error code.
    if ((int64_t)fwrite(src, 1, (size_t)count, file.f) != count) RT_ERROR(RTE_WRITE_ERROR);
}

// The next character, or EOF at the end of the file. A stream that reports an error
// (a directory, an I/O error) ends the program as a read error, as every checked
// read of the run-time library does.
static int next_char(rtfile& file) {
    int c = fgetc(file.f);
    if (c == EOF && ferror(file.f)) RT_ERROR(RTE_READ_PAST_END);
    return c;
}

bool RT_EOF(rtfile& file) {
    need_open(file);
    // The end is found only by trying to read; the character is pushed back so that the next read
    // still gets it.
    int c = next_char(file);
    if (c == EOF) return true;
    ungetc(c, file.f);
    return false;
}

int64_t RT_FILESIZE(rtfile& file) {
    need_open(file);
    long here = ftell(file.f);
    if (here < 0 || fseek(file.f, 0, SEEK_END) != 0) RT_ERROR(RTE_READ_PAST_END);
    long size = ftell(file.f);
    // The old position is restored, so the size can be asked in the middle of reading.
    fseek(file.f, here, SEEK_SET);
    return size;
}

s255 RT_READLN(rtfile& file) {
    // An empty last line that has its line end is not the end of the file, so it is still returned
    // as an empty string.
    if (RT_EOF(file)) RT_ERROR(RTE_READ_PAST_END);
    return RT_READLN_OR_EMPTY(file);
}

s255 RT_READLN_OR_EMPTY(rtfile& file) {
    need_open(file);
    s255 line;
    line.len = 0;
    memset(line.ch, 0, sizeof line.ch);
    for (;;) {
        int c = next_char(file);
        if (c == EOF || c == '\n') break;
        if (c == '\r') {
            // A CR needs one character of look-ahead: an LF belongs to the same line end and is
            // dropped, anything else starts the next line and goes back. Both "a\r\nb" and "a\rb"
            // read as "a" and "b".
            int next = next_char(file);
            if (next != '\n' && next != EOF) ungetc(next, file.f);
            break;
        }
        // Characters past the 255th are read but not stored, so a line of 300 leaves the file at
        // the start of the next line.
        if (line.len < 255) line.ch[line.len++] = (char)c;
    }
    return line;
}

void RT_WRITELN(rtfile& file, std::string_view text) {
    RT_WRITE(file, text.data(), (int64_t)text.size());
    RT_WRITE(file, LINE_END, (int64_t)strlen(LINE_END));
}

// Digits of an integer text after the blanks, the sign and (with PREFIXES) the base prefix.
static bool parse_magnitude(std::string_view t, size_t i, uint64_t limit, uint64_t& out, bool prefixes) {
    int base = 10;
    if (!prefixes) {
        // decimal digits only
    } else if (i < t.size() && t[i] == '$') {
        base = 16;
        i++;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < t.size() && t[i] == '%') {
        base = 2;
        i++;
    } else if (i < t.size() && t[i] == '&') {
        base = 8;
        i++;
    }
    // An empty text, a lone sign or a lone prefix such as "$" has no digits and fails.
    if (i >= t.size()) return false;
    uint64_t v = 0;
    for (; i < t.size(); i++) {
        char c = t[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Letters count as 10 to 15 whatever the base, so this test rejects "12a" in decimal and
        // "%2" in binary.
        if (d >= base) return false;
        v = v * base + d;
        // Testing after each digit also prevents overflow: the callers' limits fit 32 bits, so v
        // times 16 plus 15 stays far below 64 bits. "$FFFFFFFF" passes the unsigned limit but
        // fails the signed one at its eighth digit.
        if (v > limit) return false;
    }
    out = v;
    return true;
}

static size_t skip_blanks(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
    return i;
}

static bool text_to_int32(std::string_view text, int32_t& out, bool prefixes) {
    size_t i = skip_blanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t v;
    // The negative side reaches one further, so "-2147483648" converts and "2147483648" does not.
    // The negation is done in 64 bits because an int32_t cannot hold the positive value.
    if (!parse_magnitude(text, i, negative ? 2147483648ull : 2147483647ull, v, prefixes)) return false;
    out = negative ? (int32_t)(-(int64_t)v) : (int32_t)v;
    return true;
}

bool RT_TEXT_TO_INT32(std::string_view text, int32_t& out) { return text_to_int32(text, out, true); }
bool RT_TEXT_TO_DEC32(std::string_view text, int32_t& out) { return text_to_int32(text, out, false); }

bool RT_TEXT_TO_UINT32(std::string_view text, uint32_t& out) {
    size_t i = skip_blanks(text);
    if (i < text.size() && text[i] == '+') i++;
    uint64_t v;
    // A minus sign is not skipped above, so it reaches the digit loop and fails there, even in
    // "-0".
    if (!parse_magnitude(text, i, 4294967295ull, v, true)) return false;
    out = (uint32_t)v;
    return true;
}

int32_t RT_STRICT_INT32(std::string_view text) {
    int32_t v;
    // The report does not return, so v is set whenever the next line runs.
    if (!RT_TEXT_TO_INT32(text, v)) RT_INVALID_INTEGER(text);
    return v;
}

int32_t RT_STRICT_DEC32(std::string_view text) {
    int32_t v;
    if (!RT_TEXT_TO_DEC32(text, v)) RT_INVALID_INTEGER(text);
    return v;
}

bool RT_TEXT_TO_REAL(std::string_view text, double& out) {
    size_t i = skip_blanks(text);
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++, digits++;
    if (i < text.size() && text[i] == '.') {
        i++;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++, digits++;
    }
    // One digit on either side of the point is enough: "5." and ".5" convert, "." does not.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
        int exp_digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++, exp_digits++;
        if (exp_digits == 0) return false;
    }
    // The scan settles what is allowed before strtod sees the text; strtod alone would also take
    // "inf", "nan" and hexadecimal forms, and ignore trailing characters.
    if (i != text.size()) return false;
    std::string number(text.substr(start, i - start));
    errno = 0;
    out = strtod(number.c_str(), nullptr);
    return true;
}

// x - floor(x) is exact, so the half test is exact too.
int64_t RT_ROUND_HALF_UP(double x) {
    double f = std::floor(x);
    // Floor goes towards minus infinity, so halves rise on both sides of zero: 2.5 gives 3, and
    // -2.5 has floor -3 and gives -2.
    return (int64_t)f + (x - f >= 0.5 ? 1 : 0);
}

int64_t RT_ROUND_HALF_EVEN(double x) {
    double f = std::floor(x);
    double diff = x - f;
    if (diff > 0.5) return (int64_t)f + 1;
    if (diff < 0.5) return (int64_t)f;
    int64_t whole = (int64_t)f;
    // Only exact halves get here: 2.5 stays at 2, 3.5 goes from 3 to 4, and -2.5 goes from -3 to
    // -2.
    return (whole % 2 == 0) ? whole : whole + 1;
}

std::string RT_INT_TEXT(int64_t value) { return std::to_string(value); }

std::string RT_REAL4_TEXT(double value) {
    // The C libraries differ on these ("-nan", "nan", "1.#INF"): one text on every platform.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    snprintf(buf, sizeof buf, "%.4f", value);
    return buf;
}

void (*RT_EXITPROC)() = nullptr;

void RT_RUN_EXITPROCS() {
    while (RT_EXITPROC) {
        void (*proc)() = RT_EXITPROC;
        // The pointer is cleared before the call so that the routine can put its predecessor back;
        // one that installs nothing ends the loop.
        RT_EXITPROC = nullptr;
        proc();
    }
}
