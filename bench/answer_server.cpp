// The answer road through the network: the reference server serves a precomputed gzip answer
// (1,000,000 rows x 8 columns by default, made by tools/refserver/gen_large.py --answer) and this
// program times the query request and the answer parsing stage by stage, with the peak resident
// memory of each road, against a floor (zlib inflate plus UTF-8 to UTF-16 decoding of the same
// body, done as simply as possible).
//
// Roads: the UTF-16 text (restQuery + parseRestResponse), the inflated UTF-8 bytes (restQueryBytes +
// parseRestResponse) and the received bytes read while they inflate (restQueryAnswer + parseRestAnswer).
//
//   bench_answer_server [--rows N] [--answer FILE.gz] [--python PATH]
//
// The answer file is generated when it does not exist (about 15 s for a million rows).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <algorithm>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/codecs.h"
#include "client/dictionary_request.h"
#include "client/query_request.h"
#include "client/response_reader.h"
#include "common/response.h"
#include "plain_queries.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The directory two levels above this source file; the reference server and generator scripts are
// found under it as tools/refserver.
const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path();
constexpr char kHost[] = "127.0.0.1";
constexpr char kUser[] = "kv7user";
constexpr char kPassword[] = "kv7pass";
constexpr char16_t kSql[] = u"SELECT * FROM large";

// Wall time from `since` to now, in seconds, on the monotonic clock.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Resident memory figures of this process from /proc/self/status, in bytes.
size_t StatusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t keyLength = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, keyLength, key) == 0) return std::strtoull(line.c_str() + keyLength, nullptr, 10) * 1024;
    }
    return 0;
}
size_t CurrentRss() { return StatusBytes("VmRSS:"); }
// VmHWM is the high-water mark that ResetPeak lowers, so PeakRss after ResetPeak covers only what
// ran since.
size_t PeakRss() { return StatusBytes("VmHWM:"); }
// Sets the peak back to the current resident size, so that the next road is measured on its own.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double MiB(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

struct Options {
    long rows = 1000000;
    fs::path answer;
    std::string python = "python3";
};

// Arguments are read as key/value pairs, and an unknown key exits with status 2. With no --answer,
// the path defaults to the working directory, e.g. --rows 5000 gives answer_5000.gz.
Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--rows") {
            o.rows = std::atol(argv[i + 1]);
        } else if (key == "--answer") {
            o.answer = argv[i + 1];
        } else if (key == "--python") {
            o.python = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    if (o.answer.empty()) o.answer = fs::current_path() / ("answer_" + std::to_string(o.rows) + ".gz");
    return o;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The reference server, started with the answer file and stopped when this object goes.
class Server {
public:
    Server(const Options& o, const fs::path& portFile) {
        // A stale port file is removed first, so the wait below cannot pick up a port left by an
        // earlier run.
        fs::remove(portFile);
        std::vector<std::string> args = {o.python, (kSourceDir / "tools/refserver/refserver.py").string(),
                                         "--port", "0", "--port-file", portFile.string(),
                                         "--answer-file", o.answer.string()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The parent's pid is taken before fork so the child can tell whether the parent died
        // before PR_SET_PDEATHSIG took hold, and exit at once.
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            execvp(argv[0], argv.data());
            // Reached only when execvp fails.
            _exit(127);
        }
        // Polls for up to 600 × 100 ms = 60 s. If the server exits first, WNOHANG reaps it and
        // pid_ becomes 0, so the destructor will not signal a pid that is gone; the port then
        // stays 0.
        for (int i = 0; i < 600 && !fs::exists(portFile); ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // When no port file appeared, the read fails and port_ is 0, which main treats as a failed
        // start.
        std::ifstream(portFile) >> port_;
    }
    // SIGTERM, then a blocking waitpid, so the server is reaped before this program goes on or
    // exits.
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int32_t port() const { return port_; }

private:
    pid_t pid_ = 0;
    int32_t port_ = 0;
};

// The floor: inflate into a buffer that doubles, then decode UTF-8 into UTF-16 with a plain loop.
struct Floor {
    double inflate = 0, decode = 0;
    size_t utf8Bytes = 0, utf16Units = 0;
};

// Window bits 31 (15 + 16) make zlib expect a gzip wrapper. The loop runs while inflate returns
// Z_OK, so it stops on Z_STREAM_END or any error, and the output is cut to total_out.
Floor MeasureFloor(const std::string& gz) {
    Floor f;
    auto start = Clock::now();
    // Starts at twice the compressed size and doubles whenever full: a 10 MiB body gets 20, then
    // 40, then 80 MiB.
    std::string out(gz.size() * 2, '\0');
    z_stream z{};
    inflateInit2(&z, 31);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.total_out == out.size()) out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(&out[z.total_out]);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        rc = inflate(&z, Z_NO_FLUSH);
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    f.inflate = Seconds(start);
    start = Clock::now();
    // Sized to the UTF-8 byte count, which is enough: sequences of 1, 2, 3 and 4 bytes give 1, 1,
    // 1 and 2 units, and a U+FFFD replacement gives one unit per byte, so n never passes
    // out.size().
    std::u16string text(out.size(), u'\0');
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(out.data());
    const unsigned char* end = p + out.size();
    while (p < end) {
        uint32_t c = *p;
        if (c < 0x80) {
            ++p;
        } else if (c < 0xE0 && p + 1 < end) {
            c = (c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (c < 0xF0 && p + 2 < end) {
            c = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
        } else if (p + 3 < end) {
            c = (c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            p += 4;
        } else {
            c = 0xFFFD;
            ++p;
        }
        // Code points above the BMP become a surrogate pair. For example, U+1F600 leaves 0xF600,
        // giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            text[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
            text[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            text[n++] = static_cast<char16_t>(c);
        }
    }
    text.resize(n);
    f.decode = Seconds(start);
    f.utf8Bytes = out.size();
    f.utf16Units = text.size();
    return f;
}

// One measured road: its stages in order, the whole time and the peak memory above the start.
struct RoadResult {
    // Stage names with their seconds, in the order the stages ran; peak is in bytes above the
    // resident size at the start of the road.
    std::vector<std::pair<std::string, double>> stages;
    double total = 0;
    size_t peak = 0;
    std::string note;
};

// Each road runs in a fresh process so that memory kept by the allocator from an earlier road does
// not blur the next one. The child prints "stage<TAB>name<TAB>seconds", "total<TAB>seconds",
// "peak<TAB>bytes" and "note<TAB>text" lines; the parent reads them back.
void Emit(const RoadResult& r) {
    for (const auto& [name, seconds] : r.stages) std::printf("stage\t%s\t%.6f\n", name.c_str(), seconds);
    std::printf("total\t%.6f\npeak\t%zu\n", r.total, r.peak);
    if (!r.note.empty()) std::printf("note\t%s\n", r.note.c_str());
}

// Gives e.g. "1000000 rows, 8 columns, types ..., 95 MiB cell storage"; the MiB figure is
// truncated by the int cast.
std::string ResultNote(const SQLResponse& rs) {
    std::string note = std::to_string(rs.rowCount()) + " rows, " + std::to_string(rs.columnCount()) +
                       " columns, types";
    for (const ColumnMeta& c : rs.columnMetas) note += " " + std::to_string(c.columnType);
    note += ", " + std::to_string(static_cast<int>(MiB(rs.storageBytes()))) + " MiB cell storage";
    return note;
}

// The road is chosen by name. An unknown name records no stages, which the parent treats as a
// failed road.
RoadResult RunRoad(const std::string& road, int32_t port, const std::string& gzPath) {
    RoadResult r;
    // Warms the HTTP library up (thread pool, resolver) before anything is timed.
    if (port != 0) restAuthenticate(kHost, port, kUser, kPassword);
    std::string gz;
    // The floor's compressed file is read before the baseline is taken, so its bytes count in base
    // and not in the peak.
    if (road == "floor") gz = ReadFile(gzPath);
    // The baseline is taken before the peak is reset, so PeakRss() - base is only the growth
    // during this road.
    size_t base = CurrentRss();
    ResetPeak();
    auto all = Clock::now();
    auto start = Clock::now();
    // Each call records the time since the previous mark and restarts the clock, so the stages add
    // up to about the total.
    auto stage = [&](const char* name) {
        r.stages.emplace_back(name, Seconds(start));
        start = Clock::now();
    };
    if (road == "floor") {
        Floor f = MeasureFloor(gz);
        r.stages.emplace_back("inflate", f.inflate);
        r.stages.emplace_back("UTF-8 to UTF-16", f.decode);
        r.note = std::to_string(f.utf8Bytes) + " " + std::to_string(f.utf16Units);
    } else if (road == "stages") {
        int32_t ok = -1;
        QueryAnswer answer =
            postQueryForm(buildQueryFormBody(kCsvFormPrefix, kSql), kHost, port, kUser, kPassword, ok);
        stage("receive (request, status, whole gzip body)");
        std::string utf8 = decodeContent(std::move(answer.bytes), contentCodingOf(answer.contentEncoding));
        stage("inflate");
        std::u16string text = decodeUtf8Body(utf8);
        // Swapping with an empty string releases the buffer, so the UTF-8 bytes are not held while
        // the parser runs.
        std::string().swap(utf8);
        stage("UTF-8 to UTF-16");
        std::unique_ptr<SQLResponse> rs = parseRestResponse(ok, text);
        std::u16string().swap(text);
        stage("parse, type inference and column sizing");
        r.total = Seconds(all);
        start = Clock::now();
        adjustColumnSizes(*rs);
        stage("(a separate sizing pass, not in the total)");
        r.note = ResultNote(*rs);
    } else if (road == "restQuery") {
        int32_t ok = -1;
        std::u16string text = restQuery(kSql, kHost, port, kUser, kPassword, ok);
        stage("restQuery (receive, inflate, UTF-8 to UTF-16)");
        std::unique_ptr<SQLResponse> rs = parseRestResponse(ok, text);
        std::u16string().swap(text);
        stage("parseRestResponse (parse, sizing)");
        r.note = ResultNote(*rs);
    } else if (road == "restQueryBytes") {
        int32_t ok = -1;
        std::string utf8 = restQueryBytes(kSql, kHost, port, kUser, kPassword, ok);
        stage("restQueryBytes (receive, inflate)");
        std::unique_ptr<SQLResponse> rs = parseRestResponse(ok, std::move(utf8));
        stage("parseRestResponse (UTF-8 to UTF-16, parse, sizing)");
        r.note = ResultNote(*rs);
    } else if (road == "restQueryAnswer") {
        int32_t ok = -1;
        QueryAnswer answer = restQueryAnswer(kSql, kHost, port, kUser, kPassword, ok);
        stage("restQueryAnswer (receive)");
        AnswerStats stats;
        std::unique_ptr<SQLResponse> rs =
            parseRestAnswer(ok, answer.contentEncoding, std::move(answer.bytes), &stats);
        stage("parseRestAnswer (inflate, parse, sizing by slices)");
        // Nanoseconds become milliseconds by integer division: 1,234,567,890 ns prints as 1234 ms.
        r.note = ResultNote(*rs) + "; inside: inflate " + std::to_string(stats.inflateNanos / 1000000) +
                 " ms, parse " + std::to_string(stats.parseNanos / 1000000) + " ms";
    }
    if (r.total == 0) r.total = Seconds(all);
    r.peak = PeakRss() - base;
    return r;
}

// Runs a road `times` times, each in a child process; keeps the fastest time of each stage and the
// largest peak.
RoadResult RunRoadInChildren(const std::string& road, int32_t port, const fs::path& answer, int times) {
    RoadResult best;
    for (int run = 0; run < times; ++run) {
        // The child is this same executable, found through /proc/self/exe. Its arguments are
        // positional and match what main reads in its --road branch. The answer path is
        // single-quoted so a path with spaces survives the shell.
        std::string command = fs::read_symlink("/proc/self/exe").string() + " --road " + road + " --port " +
                              std::to_string(port) + " --answer '" + answer.string() + "'";
        FILE* child = popen(command.c_str(), "r");
        if (child == nullptr) break;
        RoadResult r;
        char line[512];
        while (std::fgets(line, sizeof line, child) != nullptr) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            std::vector<std::string> f;
            std::stringstream ss(text);
            std::string piece;
            while (std::getline(ss, piece, '\t')) f.push_back(piece);
            // Each line is split on tabs, and a field count that does not fit its tag is ignored.
            if (f.size() == 3 && f[0] == "stage") r.stages.emplace_back(f[1], std::atof(f[2].c_str()));
            if (f.size() == 2 && f[0] == "total") r.total = std::atof(f[1].c_str());
            if (f.size() == 2 && f[0] == "peak") r.peak = std::strtoull(f[1].c_str(), nullptr, 10);
            if (f.size() == 2 && f[0] == "note") r.note = f[1];
        }
        // A nonzero exit status or a run without stages stops the whole benchmark with status 1.
        if (pclose(child) != 0 || r.stages.empty()) {
            std::fprintf(stderr, "road %s failed\n", road.c_str());
            std::exit(1);
        }
        // The first run is copied whole, including its note. Later runs can only lower each
        // stage's time, matched by index, and the total, and can only raise the peak.
        if (run == 0) {
            best = r;
            continue;
        }
        for (size_t i = 0; i < best.stages.size() && i < r.stages.size(); ++i)
            best.stages[i].second = std::min(best.stages[i].second, r.stages[i].second);
        best.total = std::min(best.total, r.total);
        best.peak = std::max(best.peak, r.peak);
    }
    return best;
}

void PrintStage(const std::string& name, double seconds) {
    std::printf("  %-52s %8.3f s\n", name.c_str(), seconds);
}

// Ratios are against the floor: a total of 2.4 s against a floor of 0.8 s prints 3.00x. The peak
// is divided by the UTF-16 text size in bytes.
void PrintRoad(const char* title, const RoadResult& r, double floorSeconds, size_t utf16Bytes) {
    std::printf("%s\n", title);
    for (const auto& [name, seconds] : r.stages) PrintStage(name, seconds);
    std::printf("  %-52s %8.3f s = %.2fx the floor\n", "total", r.total, r.total / floorSeconds);
    std::printf("  %-52s %8.1f MiB = %.2fx the UTF-16 text\n", "peak memory above the start", MiB(r.peak),
                static_cast<double>(r.peak) / utf16Bytes);
    if (!r.note.empty()) std::printf("  %-52s %s\n", "result", r.note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // A child run of one road.
    if (argc > 2 && std::string(argv[1]) == "--road") {
        std::string road = argv[2];
        int32_t port = argc > 4 ? std::atoi(argv[4]) : 0;
        std::string answer = argc > 6 ? argv[6] : "";
        Emit(RunRoad(road, port, answer));
        return 0;
    }

    Options o = ParseOptions(argc, argv);
    // The answer is generated through the shell only when absent. Generation counts as failed if
    // the command fails or the file is still missing.
    if (!fs::exists(o.answer)) {
        std::printf("generating %s (%ld rows)...\n", o.answer.c_str(), o.rows);
        std::fflush(stdout);
        std::string command = o.python + " " + (kSourceDir / "tools/refserver/gen_large.py").string() +
                              " --rows " + std::to_string(o.rows) + " --answer " + o.answer.string();
        if (std::system(command.c_str()) != 0 || !fs::exists(o.answer)) {
            std::fprintf(stderr, "cannot generate the answer file\n");
            return 1;
        }
    }
    // The port file sits next to the answer, e.g. answer_1000000.gz.port.
    Server server(o, fs::path(o.answer.string() + ".port"));
    if (server.port() == 0) {
        std::fprintf(stderr, "the reference server did not start\n");
        return 1;
    }
    const int32_t port = server.port();
    constexpr int kRuns = 3;

    // The floor run needs no server, so port 0. Its note carries the UTF-8 byte and UTF-16 unit
    // counts, which are read back here and then cleared so they are not printed as a result.
    RoadResult floor = RunRoadInChildren("floor", 0, o.answer, kRuns);
    size_t utf8Bytes = 0, utf16Units = 0;
    std::sscanf(floor.note.c_str(), "%zu %zu", &utf8Bytes, &utf16Units);
    floor.note.clear();
    // Units × 2 bytes; every road's peak ratio is taken against this.
    const size_t utf16Bytes = utf16Units * sizeof(char16_t);
    std::printf("answer: %ld rows x 8 columns, %.1f MiB gzip, %.1f MiB UTF-8, %.1f MiB as UTF-16; "
                "best of %d runs, each in a fresh process\n",
                o.rows, MiB(fs::file_size(o.answer)), MiB(utf8Bytes), MiB(utf16Bytes), kRuns);
    // The floor is its own reference, so its ratio prints as 1.00x.
    PrintRoad("floor (zlib inflate + plain UTF-8 to UTF-16 loop, from memory):", floor, floor.total, utf16Bytes);
    PrintRoad("road 1 by stage (the UTF-16 road):", RunRoadInChildren("stages", port, o.answer, kRuns), floor.total,
              utf16Bytes);
    PrintRoad("road 1 as called (restQuery + parseRestResponse on the UTF-16 text):",
              RunRoadInChildren("restQuery", port, o.answer, kRuns), floor.total, utf16Bytes);
    PrintRoad("road 2 (restQueryBytes + parseRestResponse on the UTF-8 bytes):",
              RunRoadInChildren("restQueryBytes", port, o.answer, kRuns), floor.total, utf16Bytes);
    PrintRoad("road 3 (restQueryAnswer + parseRestAnswer, inflating slice by slice):",
              RunRoadInChildren("restQueryAnswer", port, o.answer, kRuns), floor.total, utf16Bytes);
    return 0;
}
