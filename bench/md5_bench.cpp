// MD5 throughput on a 64 MiB buffer: the project's digest beside OpenSSL's in the same
// run. Run by hand: build/bin/md5_bench (bytes_per_second is the figure to compare).

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdint>
#include <vector>

#include "firmware/Md5.h"

namespace {

const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> b(64u << 20);
        uint32_t x = 12345;
        for (auto& byte : b) {
            x = x * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(x >> 16);
        }
        return b;
    }();
    return buffer;
}

void BM_Md5Project(benchmark::State& state) {
    const auto& buffer = Buffer();
    for (auto _ : state) {
        kq::Md5Digest md5;
        kq::DigestStart(md5);
        kq::DigestAdd(md5, buffer.data(), static_cast<uint32_t>(buffer.size()));
        benchmark::DoNotOptimize(kq::DigestFinish(md5));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(buffer.size()));
}

// OpenSSL 3 marks the low-level MD5 calls deprecated; they are what is compared here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_Md5OpenSsl(benchmark::State& state) {
    const auto& buffer = Buffer();
    unsigned char digest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
        MD5_CTX md5;
        MD5_Init(&md5);
        MD5_Update(&md5, buffer.data(), buffer.size());
        MD5_Final(digest, &md5);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(buffer.size()));
}
#pragma GCC diagnostic pop

BENCHMARK(BM_Md5Project)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
