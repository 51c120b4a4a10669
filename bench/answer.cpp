// The answer road on a large query answer: a gzip body of 1,000,000 rows x 8 columns (bigint, integer,
// numeric, double, two short texts, date, timestamp; about 100 MB of text), generated here. Prints the
// time of each stage and the peak resident memory of:
//   floor     zlib inflate in one call into a buffer of the known size, then one UTF-8 to UTF-16 call
//   utf16     the body decoded whole, then read: decodeResponseBody, parseRestResponse(ok, UTF-16 text)
//   utf8      the body inflated whole, then read from its UTF-8 bytes, cells decoded one by one:
//             decodeResponseBytes, parseRestResponse(ok, UTF-8 bytes)
//   stream    the body inflated a slice at a time, each slice read at once: parseRestAnswer(ok,
//             "gzip", body); inflate and parse times are summed over the slices
// Types are inferred and column sizes measured while the rows are read; the "sizing" line times the
// separate sizing pass (adjustColumnSizes) over the finished record, for comparison. Each road runs in
// a child process of its own (so that its peak memory is its own), five times, the roads taking turns;
// the best time counts.
//
// Then long rows: the time to read 64 MiB of text that is one cell, one row of many short fields, or
// one unclosed quote, against 64 MiB of short rows, each as a gzip answer received in pieces of
// 64 KiB (AnswerStream). A row cut across the blocks of the reader must cost what short rows cost.
//
//   bench_answer [rows]      the table (1,000,000 rows unless given), then the long rows
//   bench_answer long [n]    the long rows only, best of n runs (3 unless given)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "client/codecs.h"
#include "client/response_reader.h"
#include "common/strings.h"
#include "compress.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Resident memory figures of this process, in MiB: "VmRSS" or "VmHWM".
double StatusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(key), key) == 0) return std::strtod(line.c_str() + std::strlen(key) + 1, nullptr) / 1024.0;
    }
    return 0;
}

// Starts the peak resident memory afresh from the current figure.
void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

std::string MakeAnswer(size_t rows) {
    static const char* const kNames[] = {"alpha", "bravo", "charlie", "delta", "echo", "Zo\xc3\xab", "\xc5\x81ukasz",
                                         "\xe4\xb8\xad\xe6\x96\x87", "golf", "hotel", "india", "juliet"};
    static const char* const kCities[] = {"Berlin", "Z\xc3\xbcrich", "S\xc3\xa3o Paulo", "Krak\xc3\xb3w", "Oslo",
                                          "Lima", "Nairobi", "Perth", "Quito", "Riga", "Seoul", "Tunis"};
    std::mt19937_64 random(31);
    std::string text = "id|qty|price|ratio|name|city|day|ts\n";
    text.reserve(rows * 104 + 64);
    char line[256];
    for (size_t r = 0; r < rows; ++r) {
        uint64_t v = random();
        char qty[16];
        if (v % 50 == 0) {
            std::strcpy(qty, "NULL");
        } else {
            std::snprintf(qty, sizeof qty, "%u", static_cast<unsigned>((v >> 8) % 2000000000u));
        }
        int day = static_cast<int>((v >> 20) % 28) + 1, month = static_cast<int>((v >> 25) % 12) + 1;
        int year = 2000 + static_cast<int>((v >> 29) % 25);
        int n = std::snprintf(line, sizeof line, "%" PRIu64 "|%s|%u.%02u|%.9f|%s|%s|%04d-%02d-%02d|%04d-%02d-%02d %02d:%02d:%02d.%03d+08\n",
                              UINT64_C(1000000000000) + r, qty, static_cast<unsigned>((v >> 33) % 100000),
                              static_cast<unsigned>((v >> 50) % 100), static_cast<double>(v % 1000000007) / 1000003.0,
                              v % 40 == 1 ? "NULL" : kNames[(v >> 13) % 12], kCities[(v >> 17) % 12], year, month, day,
                              year, month, day, static_cast<int>((v >> 37) % 24), static_cast<int>((v >> 42) % 60),
                              static_cast<int>((v >> 48) % 60), static_cast<int>((v >> 54) % 1000));
        text.append(line, static_cast<size_t>(n));
    }
    return text;
}

struct Result {
    double stage[4] = {0, 0, 0, 0};  // inflate, decode, parse, sizing
    double total = 0;
    double peakMiB = 0, startMiB = 0;
    size_t rows = 0;
    int32_t types[8] = {};
};

Result RunFloor(const std::string& gz) {
    Result r;
    auto t0 = Clock::now();
    size_t size = static_cast<size_t>(static_cast<unsigned char>(gz[gz.size() - 4])) |
                  static_cast<size_t>(static_cast<unsigned char>(gz[gz.size() - 3])) << 8 |
                  static_cast<size_t>(static_cast<unsigned char>(gz[gz.size() - 2])) << 16 |
                  static_cast<size_t>(static_cast<unsigned char>(gz[gz.size() - 1])) << 24;
    std::string bytes(size, '\0');
    z_stream z{};
    inflateInit2(&z, 31);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = reinterpret_cast<Bytef*>(bytes.data());
    z.avail_out = static_cast<uInt>(bytes.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    inflateEnd(&z);
    auto t1 = Clock::now();
    std::u16string text(bytes.size(), u'\0');
    text.resize(Utf8ToUtf16(bytes.data(), bytes.size(), text.data(), text.size()));
    auto t2 = Clock::now();
    r.stage[0] = Ms(t0, t1);
    r.stage[1] = Ms(t1, t2);
    r.total = Ms(t0, t2);
    if (text.empty()) std::abort();
    return r;
}

void Describe(Result& r, SQLResponse& rs) {
    r.rows = rs.rowCount();
    for (size_t i = 0; i < 8 && i < rs.columnCount(); ++i) r.types[i] = rs.columnMetas[i].columnType;
}

Result RunUtf16(std::string gz) {
    Result r;
    auto t0 = Clock::now();
    std::string bytes = decodeResponseBytes("gzip", std::move(gz));
    auto t1 = Clock::now();
    std::u16string text = decodeUtf8Body(bytes);
    std::string().swap(bytes);
    auto t2 = Clock::now();
    std::unique_ptr<SQLResponse> rs = parseRestResponse(1, std::u16string_view(text));
    std::u16string().swap(text);
    auto t3 = Clock::now();
    adjustColumnSizes(*rs);
    auto t4 = Clock::now();
    r.stage[0] = Ms(t0, t1);
    r.stage[1] = Ms(t1, t2);
    r.stage[2] = Ms(t2, t3);
    r.stage[3] = Ms(t3, t4);
    r.total = Ms(t0, t3);
    Describe(r, *rs);
    return r;
}

Result RunUtf8(std::string gz) {
    Result r;
    auto t0 = Clock::now();
    std::string bytes = decodeResponseBytes("gzip", std::move(gz));
    auto t1 = Clock::now();
    std::unique_ptr<SQLResponse> rs = parseRestResponse(1, std::move(bytes));
    auto t2 = Clock::now();
    adjustColumnSizes(*rs);
    auto t3 = Clock::now();
    r.stage[0] = Ms(t0, t1);
    r.stage[2] = Ms(t1, t2);
    r.stage[3] = Ms(t2, t3);
    r.total = Ms(t0, t2);
    Describe(r, *rs);
    return r;
}

Result RunStream(std::string gz) {
    Result r;
    AnswerStats stats;
    auto t0 = Clock::now();
    std::unique_ptr<SQLResponse> rs = parseRestAnswer(1, "gzip", std::move(gz), &stats);
    auto t1 = Clock::now();
    adjustColumnSizes(*rs);
    auto t2 = Clock::now();
    r.stage[0] = stats.inflateNanos / 1e6;
    r.stage[2] = stats.parseNanos / 1e6;
    r.stage[3] = Ms(t1, t2);
    r.total = Ms(t0, t1);
    Describe(r, *rs);
    return r;
}

// Runs one road in a child process and hands its result back through a pipe. The child takes the gzip
// body over, as a road owns the body it received.
Result InChild(int road, std::string& gz) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ResetPeak();
        double start = StatusMiB("VmRSS:");
        Result r = road == 0   ? RunFloor(gz)
                   : road == 1 ? RunUtf16(std::move(gz))
                   : road == 2 ? RunUtf8(std::move(gz))
                               : RunStream(std::move(gz));
        r.peakMiB = StatusMiB("VmHWM:");
        r.startMiB = start;
        if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Result r;
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) std::abort();
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    return r;
}

// The seconds it takes to read a gzip answer received in pieces, as the driver receives it.
double StreamSeconds(const std::string& gz, size_t& rows) {
    auto t0 = Clock::now();
    AnswerStream stream(1, "gzip", gz.size());
    for (size_t i = 0; i < gz.size(); i += 65536) stream.feed(std::string_view(gz).substr(i, 65536));
    std::unique_ptr<SQLResponse> rs = stream.finish();
    double seconds = Ms(t0, Clock::now()) / 1000.0;
    rows = rs->rowCount();
    return seconds;
}

void LongRows(int runs) {
    constexpr size_t kText = size_t{64} << 20;
    struct Shape {
        const char* name;
        std::string text;
    } shapes[] = {{"short rows", "c\n"}, {"one cell", "c\n"}, {"one row of short fields", "c\n"},
                  {"an unclosed quote", "c\n\""}};
    while (shapes[0].text.size() < kText) shapes[0].text += "abcdefg\n";
    shapes[1].text.append(kText, 'x').append("\n");
    while (shapes[2].text.size() < kText) shapes[2].text += "abcdefg|";
    shapes[2].text += "\n";
    shapes[3].text.append(kText, 'x');
    std::printf("\nlong rows: 64 MiB of text, a gzip answer received in 64 KiB pieces, best of %d runs\n", runs);
    double base = 0;
    for (Shape& shape : shapes) {
        std::string gz = Gzip(shape.text);
        std::string().swap(shape.text);
        double best = 0;
        size_t rows = 0;
        for (int run = 0; run < runs; ++run) {
            double s = StreamSeconds(gz, rows);
            if (run == 0 || s < best) best = s;
        }
        if (base == 0) base = best;
        std::printf("  %-24s %8.3f s  %6.2f x short rows  (%zu rows)\n", shape.name, best, best / base, rows);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "long") == 0) {
        LongRows(argc > 2 ? std::atoi(argv[2]) : 3);
        return 0;
    }
    size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    std::string gz;
    size_t textBytes, utf16Units;
    {
        std::string text = MakeAnswer(rows);
        textBytes = text.size();
        utf16Units = Utf8SizeAsUtf16(text.data(), text.size());
        gz = Gzip(text);
    }
    double utf16MiB = utf16Units * 2 / 1048576.0;
    std::printf("answer: %zu rows x 8 columns, %.1f MiB of UTF-8 text, %.1f MiB gzip, %.1f MiB as UTF-16\n", rows,
                textBytes / 1048576.0, gz.size() / 1048576.0, utf16MiB);
    std::printf("(memory: peak resident of the child process, which starts holding the gzip body and the program)\n\n");

    const char* names[] = {"floor", "utf16", "utf8", "stream"};
    constexpr int kRoads = 4;
    Result best[kRoads];
    // Rounds over all roads, so that a noisy moment of the machine falls on every road alike.
    for (int rep = 0; rep < 5; ++rep) {
        for (int road = 0; road < kRoads; ++road) {
            Result r = InChild(road, gz);
            if (rep == 0 || r.total < best[road].total) best[road] = r;
        }
    }
    double floor = best[0].total;
    std::printf("%-6s %9s %9s %9s %9s %9s %8s %10s %10s\n", "road", "inflate", "decode", "parse", "total", "x floor",
                "sizing", "peak MiB", "x UTF-16");
    for (int road = 0; road < kRoads; ++road) {
        const Result& r = best[road];
        char decode[16];
        std::snprintf(decode, sizeof decode, road >= 2 ? "(in parse)" : "%9.1f", r.stage[1]);
        std::printf("%-6s %9.1f %9s %9.1f %9.1f %9.2f %8.1f %10.1f %10.2f\n", names[road], r.stage[0], decode,
                    r.stage[2], r.total, r.total / floor, r.stage[3], r.peakMiB, r.peakMiB / utf16MiB);
    }
    std::printf("\nat start of each road: %.1f MiB resident; times in ms; total = inflate + decode + parse "
                "(types and sizes are found while parsing; 'sizing' is the separate sizing pass, not in total)\n",
                best[0].startMiB);
    for (int road = 1; road < kRoads; ++road) {
        std::printf("%s: %zu rows, column types", names[road], best[road].rows);
        for (int32_t t : best[road].types) std::printf(" %d", t);
        std::printf("\n");
    }
    LongRows(3);
    return 0;
}
