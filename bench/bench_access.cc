// Programs ask user_on_access_list before every operation they offer: after
// the first call, which loads the roles and the three lists, each answer must
// cost at most a hundredth of that first call.
#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "access_lists.h"
#include "qn_dirs.h"

namespace {

void write_text(const std::string &path, const std::string &text)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE *fp = fopen(path.c_str(), "w");
  if (fp == nullptr)
    abort();
  fwrite(text.data(), 1, text.size(), fp);
  fclose(fp);
}

// A universe list granting most operations, per-group lists, the login
// manager's list and a few roles of ten members.
struct Fixture {
  std::string root;

  Fixture()
  {
    char tmpl[] = "/tmp/qnbench.XXXXXX";
    root = mkdtemp(tmpl);
    std::string universe = root + "/universe";
    setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
    setenv("QUARN_HOME", root.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", (root + "/license").c_str(), 1);
    setenv("USER", "dev7", 1);
    setenv("QUARN_USER_GROUP", "eng", 1);
    std::string roles;
    for (const char *role : {"devs", "leads", "qa", "ops", "docs"}) {
      roles += role;
      for (int i = 0; i < 10; i++)
        roles += std::string(i ? ", " : " ") + role + "x" + std::to_string(i);
      roles += "\n";
    }
    roles += "devs dev1, dev2, dev3, dev4, dev5, dev6, dev7, dev8\n";
    write_text(universe + "/Tables/Roles", roles);
    std::string list = "# who may do what\n";
    for (const valid_op_t *op = Valid_op; op->name != nullptr; op++)
      if ((op->mask & ACCESS_ANYWHERE) != 0)
        list += std::string(op->name) + "\t%leads, %ops, admin\n";
    write_text(universe + "/Tables/Access_list", list);
    for (const char *group : {"src", "web"})
      write_text(universe + "/DOMAIN_01/" + group + "/Tables/Access_list",
                 "Checkout\t%devs, !dev3, %qa, lead\nCheckin\t%devs, !dev3\nPromote\t%leads\nRename lead\n");
    write_text(root + "/license/LM_Access_list", "Add_user admin\nModify_user admin, %ops\nRemove_user admin\n");
    if (qn_dir_prep() != 0)
      abort();
  }
  ~Fixture() { std::filesystem::remove_all(root); }
};

Fixture &fixture()
{
  static Fixture f;
  return f;
}

// Each call comes after a change of group, so it loads everything.
void BM_FirstCall(benchmark::State &state)
{
  fixture();
  bool other = false;
  for (auto _ : state) {
    qn_set_group(other ? "web" : "src");
    other = !other;
    if (user_on_access_list("Checkout") != 1)
      abort();
  }
}
BENCHMARK(BM_FirstCall)->Unit(benchmark::kMicrosecond);

void BM_LaterCall(benchmark::State &state)
{
  fixture();
  qn_set_group("src");
  user_on_access_list("Checkout");
  for (auto _ : state)
    benchmark::DoNotOptimize(user_on_access_list("Checkout"));
}
BENCHMARK(BM_LaterCall)->Iterations(100000)->Unit(benchmark::kMicrosecond);

} // namespace

QN_BENCH_RATIO("user_on_access_list after the first / the first (loading) call", "BM_LaterCall/iterations:100000",
               "BM_FirstCall");

QN_BENCH_MAIN()
