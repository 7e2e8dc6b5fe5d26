// mksamples: writes the bundled sample tables from their readable sources.
//   mksamples OUTDIR SOURCE...   e.g. mksamples samples samples/source/fund.txt samples/source/lineitem.txt
// Each source names its table (table FUND.DBF); the table is written to
// OUTDIR under that name. Exit status 1 when a source or table fails.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/sampletables.h"

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) == "--help") {
    std::fprintf(argc < 3 ? stderr : stdout, "Usage: mksamples OUTDIR SOURCE...\n");
    return argc < 3 ? 2 : 0;
  }
  std::string outDir = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mksamples: %s: cannot be read\n", argv[i]);
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    samples::SampleTable table;
    std::string error;
    if (!samples::ParseSampleSource(text.str(), &table, &error)) {
      std::fprintf(stderr, "mksamples: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    std::string path = outDir + "/" + table.name;
    std::remove(path.c_str());
    if (!samples::WriteSampleTable(table, path, &error)) {
      std::fprintf(stderr, "mksamples: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: %zu records\n", path.c_str(), table.records.size());
  }
  return 0;
}
