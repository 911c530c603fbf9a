// The server reads every Info file of a group at start-up: parsing them must
// cost little beside reading the bytes.
#include "bench_ratio.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qn_attr_desc.h"
#include "qn_dirs.h"
#include "qn_info_file.h"
#include "qn_server_conn.h"
#include "qn_sum_types.h"

namespace {

// Both benchmarks go through this many files in each iteration, so their times compare directly.
// The ratio's label at the end spells the count out and has to change with it.
constexpr int Items = 10000;

// STATE has to stay the last line, because Fixture takes the state list from the last descriptor.
const char *const Attributes =
    "TEXT_FIELD\tTitle\t80\t1\n"
    "ONE_OF_MANY\tPriority\tlow,medium,high,urgent\n"
    "ONE_OF_MANY\tSeverity\tminor,major,critical\n"
    "X_OF_MANY\tPlatform\tlinux,mac,bsd,windows,solaris\n"
    "CHECK_BOX\tCustomer\tno\n"
    "TEXT_FIELD\tReporter\t40\n"
    "TEXT_FIELD\tVersion\t20\n"
    "TIME_STAMP\tDue\t%Y/%m/%d\tP=yes\n"
    "STATE\tState\tnew,open,fixed,verified,closed\n";

void write_text(const std::string &path, const std::string &text)
{
  FILE *fp = fopen(path.c_str(), "w");
  if (fp == nullptr)
    abort();
  fwrite(text.data(), 1, text.size(), fp);
  fclose(fp);
}

struct Fixture {
  std::string root;
  attr_desc_t **desc = nullptr;
  int num = 0;
  // Borrowed from the last entry of desc, so it is not freed separately and must not be used after
  // desc is released.
  list_attr_desc_t *states = nullptr;
  std::vector<std::string> names, paths;

  Fixture()
  {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/qnbench.XXXXXX";
    root = mkdtemp(tmpl);
    std::string universe = root + "/universe";
    std::filesystem::create_directories(universe + "/DOMAIN_01/++ISSUES++/Info");
    std::filesystem::create_directories(universe + "/DOMAIN_01/++ISSUES++/Tables");
    setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
    setenv("QUARN_HOME", root.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", root.c_str(), 1);
    set_server_status_flag();
    qn_dir_prep();
    qn_set_group("++ISSUES++");
    // The table has to be on disk before the descriptors are read from it, and its directory is
    // asked for only after the group is set.
    write_text(std::string(qn_table_dir()) + "/Attributes", Attributes);
    if (qn_read_attr_desc_array(&desc, &num, 1, 0) != 0)
      abort();
    states = desc[num - 1]->l_info;
    for (int i = 0; i < Items; i++) {
      std::string name("I");
      // Starting at 100000 keeps the names equally long, from I100000 to I109999.
      name += std::to_string(100000 + i);
      names.push_back(name);
      paths.push_back(std::string(qn_info_dir()) + "/" + name);
      std::string text("LATEST_VERSION\t1.");
      // The minor version cycles from 1 to 9: i = 8 gives 1.9 and i = 9 gives 1.1 again.
      text += std::to_string(i % 9 + 1);
      // NUM_STATES has to agree with the number of STATE lines below it, here two.
      text += "\nLAST_MODIFIED\t1700000000\t2023/11/14,22:13:20\n"
              "TIME_CHECKED_IN\t1690000000\t2023/07/22,04:26:40\nCHECKSUM\t12345\nFILE_ID\t\t000000000\n"
              "IS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t2\n"
              "NUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
              "STATE\t\tnew\t\t2023/11/01,10:00:00 ann\nSTATE\t\topen\t\t2023/11/02,11:00:00 bob\n"
              "ATTRIBUTE\tTitle\t\tThe report of issue number ";
      text += std::to_string(i);
      text += " with a title of usual length\n"
              "ATTRIBUTE\tPriority\t\tmedium\nATTRIBUTE\tSeverity\t\tmajor\n"
              "ATTRIBUTE\tPlatform\t\tlinux, bsd, \nATTRIBUTE\tCustomer\t\t1\n"
              "ATTRIBUTE\tReporter\t\tsomeone@example.org\nATTRIBUTE\tVersion\t\t5.4.1\n"
              "ATTRIBUTE\tDue\t\t1700000000\t2023/11/14\n";
      write_text(paths.back(), text);
    }
  }
  ~Fixture()
  {
    qn_free_attr_desc_array(desc);
    std::filesystem::remove_all(root);
  }
};

Fixture &fixture()
{
  // Built on the first call and shared by both benchmarks, which call it before their timed loops,
  // so writing the files is not measured.
  static Fixture f;
  return f;
}

void BM_ReadInfoFiles(benchmark::State &state)
{
  Fixture &f = fixture();
  for (auto _ : state) {
    for (int i = 0; i < Items; i++) {
      // Zeroed memory gives the parser an item with null pointers and zero counts, apart from the
      // name set next.
      auto *it = static_cast<file_summary_t *>(calloc(1, sizeof(file_summary_t)));
      it->filename = strdup(f.names[static_cast<size_t>(i)].c_str());
      if (qn_read_file_info(f.states, f.desc, f.num, it, nullptr) != 0)
        abort();
      benchmark::DoNotOptimize(it->attr_val);
      // Released inside the loop, so the measured time covers allocating and freeing each item as
      // well as parsing it.
      qn_free_summary_item(f.desc, it);
    }
  }
}
BENCHMARK(BM_ReadInfoFiles)->Unit(benchmark::kMillisecond);

// Baseline: open, read and close the same files.
void BM_PlainRead(benchmark::State &state)
{
  Fixture &f = fixture();
  // Far larger than any generated file, so one fread takes in the whole of it.
  std::vector<char> buf(65536);
  for (auto _ : state) {
    for (int i = 0; i < Items; i++) {
      FILE *fp = fopen(f.paths[static_cast<size_t>(i)].c_str(), "r");
      size_t n = fread(buf.data(), 1, buf.size(), fp);
      fclose(fp);
      benchmark::DoNotOptimize(n);
    }
  }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

} // namespace

// The last two strings must equal the registered benchmark names; a fixed iteration count, for
// instance, would add a suffix to them.
QN_BENCH_RATIO("read 10,000 Info files / plain read of them", "BM_ReadInfoFiles", "BM_PlainRead");

QN_BENCH_MAIN()
