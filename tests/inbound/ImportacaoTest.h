#pragma once
// A fresh import database per test, and readers that turn query results into texts that are
// easy to compare ("1001|000101|980.0000", NULL as "NULL").
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "sync/ImportaComum.h"
#include "tests/inbound/BaseImportacao.h"
#include "tests/support/ErpFixture.h"

namespace qv::testes {

class ImportacaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = testsupport::pastaTemporaria(std::string("inbound/") + info->test_suite_name() + "." + info->name());
    db_.reset();
    copiaBaseImportacao(dir_ / "erp.fdb");
    db_ = std::make_unique<db::Database>(testsupport::parametros(dir_ / "erp.fdb"));
  }
  void TearDown() override {
    sync::EsperaBloqueioImportacao() = {};
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Every row of the query, its columns joined by "|".
  std::vector<std::string> linhas(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : db_->query(sql)) {
      std::string s;
      for (size_t i = 0; i < row.size(); ++i) s += (i ? "|" : "") + (row[i].isNull() ? "NULL" : row[i].asString());
      out.push_back(s);
    }
    return out;
  }
  // The single row of the query ("<nenhuma>" without one).
  std::string linha(const std::string& sql) {
    const auto l = linhas(sql);
    return l.empty() ? "<nenhuma>" : l.front();
  }
  int64_t conta(const std::string& tabela) { return db_->query("SELECT COUNT(*) FROM " + tabela).at(0)[0].asInt(); }

  std::filesystem::path dir_;
  std::unique_ptr<db::Database> db_;
};

// Whether any line contains `trecho`.
inline bool algumaContem(const std::vector<std::string>& linhas, const std::string& trecho) {
  for (const auto& l : linhas)
    if (l.find(trecho) != std::string::npos) return true;
  return false;
}

}  // namespace qv::testes
