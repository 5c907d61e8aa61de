// The tests' own folders: each belongs to the test that asked for it, and goes with it when that
// test passes. A failing test's folder stays for a look, its path printed beside the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;

namespace qv::testsupport {

namespace {

struct PastaDeTeste {
  fs::path caminho;
  const ::testing::TestInfo* teste;  // null: asked for outside a test (a suite's set-up)
};

std::mutex mutexPastas;
std::vector<PastaDeTeste> pastas;

// Removes the folders of `dono` (every one left when null) if `passou`, else names them.
void encerraPastas(const ::testing::TestInfo* dono, bool passou) {
  std::vector<PastaDeTeste> encerradas;
  {
    std::lock_guard lk(mutexPastas);
    const auto fim = std::stable_partition(pastas.begin(), pastas.end(),
                                           [&](const PastaDeTeste& p) { return dono && p.teste != dono; });
    encerradas.assign(fim, pastas.end());
    pastas.erase(fim, pastas.end());
  }
  for (const auto& pasta : encerradas) {
    if (passou) {
      std::error_code ignorado;
      fs::remove_all(pasta.caminho, ignorado);
    } else {
      std::fprintf(stderr, "[ kept     ] the test's files: %s\n", pasta.caminho.c_str());
    }
  }
}

class LimpaPastas : public ::testing::EmptyTestEventListener {
  // After the fixture is gone: its databases are closed by then.
  void OnTestEnd(const ::testing::TestInfo& teste) override { encerraPastas(&teste, !teste.result()->Failed()); }
  void OnTestProgramEnd(const ::testing::UnitTest& programa) override { encerraPastas(nullptr, programa.Passed()); }
};

const bool registrado = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new LimpaPastas);
  return true;
}();

}  // namespace

fs::path pastaTemporaria(const std::string& sub) {
  const fs::path p = raizTemporaria() / sub;
  fs::create_directories(p);
  const auto* teste = ::testing::UnitTest::GetInstance()->current_test_info();
  std::lock_guard lk(mutexPastas);
  if (std::none_of(pastas.begin(), pastas.end(), [&](const PastaDeTeste& q) { return q.caminho == p; }))
    pastas.push_back({p, teste});
  return p;
}

}  // namespace qv::testsupport
