#pragma once
// A fresh import database per test, and readers that turn query results into texts that are
// easy to compare ("1001|000101|980.0000", NULL as "NULL").
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "sync/ImportaComum.h"
#include "tests/inbound/BaseImportacao.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/JoinedThread.h"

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
  // The rows of the table the engine has read in table order, on every connection so far.
  int64_t leiturasSequenciais(const std::string& tabela) {
    return db_->query("SELECT COALESCE(SUM(R.MON$RECORD_SEQ_READS), 0) FROM MON$TABLE_STATS T JOIN MON$RECORD_STATS R "
                      "ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID WHERE T.MON$STAT_GROUP = 0 AND T.MON$TABLE_NAME = :T",
                      {{"T", tabela}})
        .at(0)[0]
        .asInt();
  }

  std::filesystem::path dir_;
  std::unique_ptr<db::Database> db_;
};

// The time the tests give a held row: each statement waits on it from one to two seconds (the
// engine counts the wait in whole seconds).
class EsperaCurta {
 public:
  EsperaCurta() { sync::EsperaBloqueioImportacao() = {2, std::chrono::milliseconds(30'000)}; }
  ~EsperaCurta() { sync::EsperaBloqueioImportacao() = antes_; }

 private:
  sync::EsperaBloqueio antes_ = sync::EsperaBloqueioImportacao();
};

// Another user of the ERP writing a row on his own connection: the row is written when the
// object is made, held in his open transaction, and committed or rolled back at `fim` (or
// `termina`, whichever comes first). A guard: the transaction ends and the thread is joined
// when the object goes.
class OutroUsuario {
 public:
  enum class Fim { Confirma, Desfaz };

  OutroUsuario(const std::filesystem::path& base, std::string sql, Fim fim, std::chrono::milliseconds prazo)
      : db_(testsupport::parametros(base)) {
    std::promise<void> escrito;
    auto pronto = escrito.get_future();
    thread_ = testsupport::JoinedThread(
        [this, sql = std::move(sql), fim, prazo, escrito = std::move(escrito)]() mutable {
          bool avisou = false;
          try {
            db_.transaction([&](db::Transaction& tx) {
              tx.execute(sql);
              escrito.set_value();
              avisou = true;
              std::unique_lock trava(mutex_);
              fim_.wait_for(trava, prazo, [&] { return terminar_; });
              if (fim == Fim::Desfaz) throw Desfeito{};
            });
          } catch (const Desfeito&) {
          } catch (...) {
            if (!avisou) escrito.set_exception(std::current_exception());
          }
        },
        [this] {
          {
            std::lock_guard trava(mutex_);
            terminar_ = true;
          }
          fim_.notify_all();
        });
    pronto.get();  // a row that could not be written fails the test (the thread is joined on the way out)
  }

  // Ends the transaction now (if it has not ended) and waits for it.
  void termina() { thread_.Join(); }

 private:
  struct Desfeito {};
  db::Database db_;
  std::mutex mutex_;
  std::condition_variable fim_;
  bool terminar_ = false;
  testsupport::JoinedThread thread_;
};

// Whether any line contains `trecho`.
inline bool algumaContem(const std::vector<std::string>& linhas, const std::string& trecho) {
  for (const auto& l : linhas)
    if (l.find(trecho) != std::string::npos) return true;
  return false;
}

}  // namespace qv::testes
