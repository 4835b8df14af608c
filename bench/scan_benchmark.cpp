// How fast the marker search and the configuration read go over a driver image, and that
// they stay linear in its size, on typical drivers and on images made to be as hard for
// the scans as a driver can be: the two-byte quick test passing wherever it can, near-miss
// markers everywhere, texts that run through the whole image.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "driver/config_block.hpp"
#include "driver/driver_image.hpp"
#include "driver/marker_search.hpp"
#include "driver_builder.hpp"

namespace {

using veskor::tools::BuildDriver;
using veskor::tools::BuiltDriver;
using veskor::tools::DriverLayout;

constexpr size_t LargestDriver = 61439;  // one byte short of the image's capacity

veskor::DriverImage image;  // 61,440 bytes: static, as in the program

// Overwrites bytes [from, to) with pattern repeated.
void Flood(std::vector<uint8_t>& bytes, size_t from, size_t to, const std::string& pattern) {
  for (size_t i = from; i < to; ++i)
    bytes[i] = static_cast<uint8_t>(pattern[(i - from) % pattern.size()]);
}

// A driver of exactly size bytes whose gap before the signature, or between the count
// byte and the card marker, is flooded with pattern.
enum class FloodAt { BeforeSignature, BeforeCard };
std::vector<uint8_t> FloodedDriver(size_t size, FloodAt where, const std::string& pattern,
                                   const std::string& cardVersion) {
  DriverLayout layout = veskor::tools::SampleLayout();
  layout.cardVersion = cardVersion;
  layout.trailing = 0;
  const size_t rest = BuildDriver(layout).bytes.size();
  if (where == FloodAt::BeforeSignature) {
    layout.leading += size - rest;
  } else {
    layout.cardGap += size - rest;
  }
  BuiltDriver built = BuildDriver(layout);
  if (where == FloodAt::BeforeSignature) {
    Flood(built.bytes, 3, built.signatureOffset, pattern);
  } else {
    Flood(built.bytes, built.signatureOffset + 56, built.cardOffset, pattern);
  }
  return built.bytes;
}

// A typical driver: the configuration block in the middle of ordinary code.
std::vector<uint8_t> TypicalDriver(size_t size) {
  DriverLayout layout = veskor::tools::SampleLayout();
  layout.leading = size / 2;
  layout.padTo = size;
  return BuildDriver(layout).bytes;
}

// Every text runs far through the image without a 0 byte, and the whole image is made of
// near misses of the version marker, which it never holds: the version search and the text
// scans all cover the whole image.
std::vector<uint8_t> LongTextsDriver(size_t size) {
  const std::string nearMiss = "VeRsIoN!";
  const size_t textLength = size / 20;
  auto text = [&](const std::string& head) {
    std::string s = head;
    while (s.size() < textLength) s += nearMiss;
    return s;
  };
  DriverLayout layout = veskor::tools::SampleLayout();
  layout.cardVersion = text("D-Link ");
  layout.descriptions.assign(veskor::MaxConfigs, text(""));
  layout.count = 255;  // more than the record holds: the first 16 are read
  layout.versionMarker = false;
  layout.trailing = 0;
  std::vector<uint8_t> bytes = BuildDriver(layout).bytes;
  const size_t built = bytes.size();
  bytes.resize(size);
  Flood(bytes, built, size, nearMiss);
  return bytes;
}

std::vector<uint8_t> MakeImage(const std::string& kind, size_t size) {
  if (kind == "typical") return TypicalDriver(size);
  // "N" then "e" starts every second byte: the densest a two-byte test can be passed.
  if (kind == "signature_quick_test") {
    return FloodedDriver(size, FloodAt::BeforeSignature, "Ne", "D-Link DE-650 v1.10");
  }
  // The signature with its last byte wrong, over and over: 20 bytes compared each time.
  if (kind == "signature_near_miss") {
    return FloodedDriver(size, FloodAt::BeforeSignature, "NetWareDriverLAN WS !",
                         "D-Link DE-650 v1.10");
  }
  // The D-Link quick test passing at every second byte, and no D-Link card at all, so the
  // Novell scan follows over the same bytes.
  if (kind == "card_quick_test") {
    return FloodedDriver(size, FloodAt::BeforeCard, "D-", "NetWare NE-2000 v2.00");
  }
  // Both card markers with their blank wrong, so both card scans compare deep everywhere.
  if (kind == "card_near_miss") {
    return FloodedDriver(size, FloodAt::BeforeCard, "D-Link!NetWare!", "NetWare NE-2000 v2.00");
  }
  if (kind == "long_texts") return LongTextsDriver(size);
  fprintf(stderr, "scan_benchmark: unknown image %s\n", kind.c_str());
  abort();
}

void Load(const std::vector<uint8_t>& bytes) {
  if (bytes.size() > LargestDriver) abort();
  memset(image.bytes.Data(), 0, veskor::MaxDriverSize);
  memcpy(image.bytes.Data(), bytes.data(), bytes.size());
  image.size = static_cast<uint16_t>(bytes.size());
}

// Every image here is a driver; one refused means the image is wrong, so the run stops.
veskor::Markers AcceptedMarkers() {
  const veskor::Markers markers = veskor::FindMarkers(image);
  if (!markers.Found()) {
    fputs("scan_benchmark: a benchmark image was refused as a driver\n", stderr);
    abort();
  }
  return markers;
}

void FindMarkersOver(benchmark::State& state, const std::string& kind) {
  Load(MakeImage(kind, static_cast<size_t>(state.range(0))));
  AcceptedMarkers();
  for (auto _ : state) {
    veskor::Markers markers = veskor::FindMarkers(image);
    benchmark::DoNotOptimize(markers);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size);
  state.SetComplexityN(image.size);
}

void ReadConfigOver(benchmark::State& state, const std::string& kind) {
  Load(MakeImage(kind, static_cast<size_t>(state.range(0))));
  const veskor::Markers markers = AcceptedMarkers();
  static veskor::DriverConfig config;
  for (auto _ : state) {
    veskor::ReadDriverConfig(image, markers.signaturePos, markers.cardPos, config);
    benchmark::DoNotOptimize(config.count);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size);
  state.SetComplexityN(image.size);
}

// Each scan over sizes up to the largest driver; the fitted complexity and its RMS show
// whether the time grows with the size alone.
void Sizes(benchmark::internal::Benchmark* b) {
  for (const int64_t size :
       {int64_t{4096}, int64_t{8192}, int64_t{16384}, int64_t{32768}, int64_t{LargestDriver}})
    b->Arg(size);
  b->Complexity(benchmark::oN);
}

const int registered = [] {
  // The sample driver of the demo, as small as drivers come.
  benchmark::RegisterBenchmark("FindMarkers/sample", [](benchmark::State& state) {
    Load(BuildDriver(veskor::tools::SampleLayout()).bytes);
    AcceptedMarkers();
    for (auto _ : state) {
      veskor::Markers markers = veskor::FindMarkers(image);
      benchmark::DoNotOptimize(markers);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size);
  });
  for (const char* kind : {"typical", "signature_quick_test", "signature_near_miss",
                           "card_quick_test", "card_near_miss"}) {
    const std::string k = kind;
    benchmark::RegisterBenchmark(("FindMarkers/" + k).c_str(), FindMarkersOver, k)->Apply(Sizes);
  }
  for (const char* kind : {"typical", "signature_near_miss", "card_near_miss", "long_texts"}) {
    const std::string k = kind;
    benchmark::RegisterBenchmark(("ReadDriverConfig/" + k).c_str(), ReadConfigOver, k)
        ->Apply(Sizes);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
