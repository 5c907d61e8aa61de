#pragma once
// The desktop on the import database (two app sellers: '1', uid-vendedor-1, SEQARQUIVO 10; '2',
// uid-vendedor-2), the cloud stand-in holding the app's files, and the inbound form registered
// as the program registers it, with no pauses.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/SincronizacaoRec.h"
#include "tests/desktop/DesktopFixture.h"

namespace qv::testes {

// How many lines are `linha`; whether a line holds `trecho`.
inline size_t Quantas(const std::vector<std::string>& linhas, const std::string& linha) {
  return static_cast<size_t>(std::count(linhas.begin(), linhas.end(), linha));
}
inline bool Contem(const std::vector<std::string>& linhas, const std::string& trecho) {
  return std::any_of(linhas.begin(), linhas.end(),
                     [&](const std::string& l) { return l.find(trecho) != std::string::npos; });
}

// Holds the run's import as it reaches the order file `arquivo` (read, not yet imported nor
// filed away) until Libera(), and at the latest until it goes out of scope, so that a failed
// assertion never leaves the run waiting. The state the download left, or the progress shown
// mid-import, then stands still while the test looks at it.
class ImportacaoRetida {
 public:
  explicit ImportacaoRetida(std::string arquivo);
  ~ImportacaoRetida() { Libera(); }
  ImportacaoRetida(const ImportacaoRetida&) = delete;
  ImportacaoRetida& operator=(const ImportacaoRetida&) = delete;

  // Waits until the import holds at the file; false after 10 s.
  bool EsperaChegar();
  void Libera();

 private:
  struct Estado;
  std::shared_ptr<Estado> estado_;
};

class SincRecTest : public DesktopTest {
 protected:
  static constexpr const char* kCNPJ = "12345678000190";
  static constexpr const char* kUid1 = "uid-vendedor-1";
  static constexpr const char* kUid2 = "uid-vendedor-2";

  void SetUp() override;
  void TearDown() override;

  // An order file of the app: one order per id, with the file's number and the seller.
  static std::string ArquivoPedidos(int seqArquivo, const std::vector<int>& ids, const std::string& codven = "1");
  void PoePedidos(const std::string& uid, int numero, const std::string& conteudo);
  void PoePreCadastros(const std::string& uid, int numero, const std::string& conteudo);

  // Opens the run from the menu (all sellers) or from a seller's card, and waits for its download.
  sync::TfrmSincRec& Abre(qv::ui::TestDriver& d, const std::optional<std::string>& vendedor = std::nullopt);
  // Ticks the form until its run is over: true when the form closed itself, false when it stayed
  // open with its errors.
  bool TicaAteOFim(qv::ui::TestDriver& d);
  // The import and the end of the run (a form left open with errors is closed by its button);
  // waits until the run has let go of the flag.
  void Processa(qv::ui::TestDriver& d);
  // A whole run: open, download, process.
  void Corrida(qv::ui::TestDriver& d, const std::optional<std::string>& vendedor = std::nullopt);
  // A run of `d` that refused a record: its form stays open on the result, holding nothing.
  void AbreComUmRecusado(qv::ui::TestDriver& d);
  // Waits until no synchronisation holds the process's flag; false after 10 s.
  bool EsperaFimDaSincronizacao();

  std::filesystem::path Processamento(const std::string& codven, sync::TipoArquivoApp tipo) const;
  std::filesystem::path Finalizados(const std::string& codven, sync::TipoArquivoApp tipo) const;
  static std::vector<std::string> Nomes(const std::filesystem::path& pasta);  // sorted
  std::vector<std::string> Notificacoes(qv::ui::TestDriver& d);  // after the posted ones arrived
  int64_t Conta(const std::string& sql);
};

}  // namespace qv::testes
