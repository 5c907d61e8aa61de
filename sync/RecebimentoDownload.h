#pragma once
// The download half of the inbound run: for each of the app's sellers, one listing of the
// seller's cloud folder, then the order and pre-registration files numbered above the seller's
// counters, in number order, and the customer-location file, fetched from cloud storage into the
// seller's processing folders. It runs on a worker thread; the form's browser timer reads its
// progress through EstadoRecebimento, and every failure is a line of the notification list.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudConfig.h"
#include "cloud/Identity.h"
#include "platform/db/Database.h"

namespace qv::sync {

// A seller of the app: active, with a cloud user id and an e-mail.
struct VendedorApp {
  std::string codven;
  std::string userUid;
  int seqArquivo = 0;    // number of the last order file imported: the next are above it
  int seqArqPreCli = 0;  // the same for pre-registration files
};

// The company's app sellers, by code; only `codven` when it is not empty.
std::vector<VendedorApp> VendedoresApp(qv::db::Database& db, int codEmpresa, const std::string& codven = {});

// Cloud object names of a seller's files.
std::string ObjetoPedidos(const std::string& cnpj, const std::string& uid, int numero);
std::string ObjetoPreCadastro(const std::string& cnpj, const std::string& uid, int numero);
std::string ObjetoLocalizacao(const std::string& cnpj, const std::string& uid);

// A file of the app in a seller's cloud folder, as the listing names it.
struct ArquivoNaNuvem {
  long long numero = 0;  // the number in its name; 0 for the location file
  std::string objeto;    // the full object name
  std::string nome;      // the file name, also the local copy's
};

// The app's files in one listing of a seller's folder (`pasta`: CNPJ/UID/): orders and
// pre-registrations in number order, and the location file when it is there. Other objects
// (the files sent to the app, names without a number) are not the app's files.
struct PastaNaNuvem {
  std::vector<ArquivoNaNuvem> pedidos, preCadastros;
  std::optional<ArquivoNaNuvem> localizacao;
};
PastaNaNuvem ArquivosDaPasta(const std::vector<std::string>& objetos, const std::string& pasta);

// A download error of the run (its tbMsg row).
struct MensagemDownload {
  int id = 0;
  std::string errormsg;
  int errorcode = 0;
};
inline constexpr int kErroPedido = 404;
inline constexpr int kErroPreCadastro = 202;  // also the location file

// What the worker and the browser timer share, under one lock.
class EstadoRecebimento {
 public:
  struct Leitura {
    std::string FVendedorAtual;
    bool FOcupado = false;
    bool FParar = false;
    int FTotalVendedores = 0;
    int FVendedoresProcessados = 0;
    int FPedidosBaixados = 0;
    int FPreCadastrosBaixados = 0;
    // The import that follows the download, off the browser's tick.
    bool FImportando = false;
    bool FImportacaoConcluida = false;
    std::string FArquivoAtual;
    int FPedidosImportados = 0;
    int FPreCadastrosImportados = 0;
    int FRegistrosRecusados = 0;
    bool FHouveErro = false;  // an error line was given during the import
    bool FAguardandoRegistro = false;  // the import waits on a row another user holds
  };

  Leitura Le() const;
  std::vector<MensagemDownload> tbMsg() const;

  // The worker's pass: busy from before it starts until it has ended.
  void Ocupa();
  void Libera();
  // Waits until the worker is idle, at most `limite`; false when it is still busy.
  bool EsperaLivre(std::chrono::milliseconds limite) const;

  // The stop request: the worker takes no further seller.
  void Para();
  bool Parado() const;

  void Inicia(int totalVendedores);
  void VendedorAtual(const std::string& codven);
  void PedidoBaixado();
  void PreCadastroBaixado();
  void VendedorConcluido();
  // A failure of the download: its tbMsg row; the run ends "concluída com erros".
  void Erro(std::string mensagem, int codigo);

  // The import: its sellers (the bar starts again), the file at hand, what each file brought.
  void IniciaImportacao(int totalVendedores);
  void ArquivoAtual(const std::string& codven, const std::string& arquivo);
  void ArquivoImportado(int pedidos, int preCadastros, int recusados);
  void ErroNaImportacao();
  void AguardandoRegistro(bool esperando);
  void FimImportacao();

 private:
  mutable std::mutex m_;
  mutable std::condition_variable livre_;
  Leitura estado_;
  std::vector<MensagemDownload> tbMsg_;
};

// Everything one download pass needs; copied into the worker.
struct ParametrosDownload {
  qv::db::Database* db = nullptr;
  int codEmpresa = 0;
  qv::cloud::CloudConfig nuvem;
  std::shared_ptr<qv::cloud::TokenSource> credenciais;
  std::filesystem::path pastaDados;
  std::string cnpj;
  std::string vendedorFiltro;     // empty: every seller
  std::uintmax_t limiteArquivo = UINTMAX_MAX;  // a larger file is refused from its metadata, never fetched
  std::function<void(const std::string&)> notifica;  // a line for the notification list (any thread)
  // Why the run's sign-in failed, as the user reads it (the cloud out of reach, a refused
  // password); empty when it signed in. A pass without an account gives it as its reason.
  std::string falhaDaEntrada;
};

// One download pass over the sellers. A file is deleted from cloud storage only once its local
// copy is complete; a failed or incomplete download leaves the object, and the seller's later
// files of its kind, for the next run. Each failure is a tbMsg row and a line; after a few calls
// in a row that never reached the store the pass stops, saying what was not fetched. Never throws.
void BaixaArquivosApp(const ParametrosDownload& p, EstadoRecebimento& estado);

}  // namespace qv::sync
