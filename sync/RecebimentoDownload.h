#pragma once
// The download half of the inbound run: for each of the app's sellers, the order and
// pre-registration files from the seller's recorded numbers onward and the customer-location
// file, fetched from cloud storage into the seller's processing folders. It runs on a worker
// thread; the form's browser timer reads its progress through EstadoRecebimento.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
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
  int seqArquivo = 0;    // first order file number to try
  int seqArqPreCli = 0;  // first pre-registration file number to try
};

// The company's app sellers, by code; only `codven` when it is not empty.
std::vector<VendedorApp> VendedoresApp(qv::db::Database& db, int codEmpresa, const std::string& codven = {});

// Cloud object names of a seller's files.
std::string ObjetoPedidos(const std::string& cnpj, const std::string& uid, int numero);
std::string ObjetoPreCadastro(const std::string& cnpj, const std::string& uid, int numero);
std::string ObjetoLocalizacao(const std::string& cnpj, const std::string& uid);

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
  std::string vendedorFiltro;  // empty: every seller
};

// One download pass over the sellers. A file is deleted from cloud storage only once its local
// copy is complete; a failed or incomplete download leaves the object for the next run.
// Errors never end the pass: each becomes a tbMsg row. Never throws.
void BaixaArquivosApp(const ParametrosDownload& p, EstadoRecebimento& estado);

}  // namespace qv::sync
