#pragma once
// The upload of the outbound files: what each queue row stands for (its local file, its cloud
// object, its texts) and the transfers, one after the other on a thread of their own, so the
// session's thread never waits for the service.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cloud/Result.h"
#include "cloud/Storage.h"

namespace qv::sync {

// The stages of an outbound run, in the order of the full load.
enum class Estagio { Produtos, ProdIMG, Clientes, CondPgto, StatusMov, Param, Upload };

// Where a file goes, by the object-name rule of the app: company files under the CNPJ
// digits, a seller's files in the seller's folder below it.
enum class TipoUpload {
  Produtos = 0,      // CNPJ/produtos.json
  Clientes = 1,      // CNPJ/clientes.json
  CondPgto = 2,      // CNPJ/UID/condpgto.json
  Param = 3,         // CNPJ/UID/param.json
  StatusMov = 6,     // CNPJ/UID/statusmov.json
  ImagensZip = 7,    // CNPJ/imagens.zip
};

// The object name; empty when a part the name needs is missing (the CNPJ, or the seller's
// user id), so nothing ever lands at the bucket's root or in a shared folder.
std::string NomeObjeto(TipoUpload tipo, std::string_view cnpj, std::string_view uid);
std::string TipoConteudo(TipoUpload tipo);

// What a queue row ("produtos", "clientes", "produtosimg", "condpgto"/"statusmov"/"param"
// + seller code) stands for.
struct ItemUpload {
  TipoUpload tipo;
  std::string arquivoLocal;   // file name in the upload folder
  std::string codven;         // the seller of a seller's file, empty for company files
  std::string nomeNoLog;      // "produtos.json", "statusmov1.json", "condpgto.json (vendedor 1)": the name the lines give
  std::string legendaEnviado; // the status label after a successful upload
  Estagio estagio;            // whose label and icon show the row's result

  bool DoVendedor() const {
    return tipo == TipoUpload::CondPgto || tipo == TipoUpload::Param || tipo == TipoUpload::StatusMov;
  }
  std::string LinhaEnviado() const { return "Arquivo " + nomeNoLog + " enviado."; }
  std::string LinhaNaoEnviado() const { return "Arquivo " + nomeNoLog + " não foi enviado."; }
};
std::optional<ItemUpload> ClassificaLinha(std::string_view arquivo);

// The run's closing line when files did not reach the store: "Arquivos não enviados (2):
// produtos.json, param1.json."
std::string LinhaNaoEnviados(const std::vector<std::string>& nomes);

// One file of the queue for the store: where it goes, or why it cannot go.
struct PedidoEnvio {
  std::string objeto;
  std::filesystem::path arquivo;
  std::string tipoConteudo;
  std::string recusa;  // not empty: nothing is sent, the file fails with this reason
};

// How often a file is tried before it counts as not sent, and the pause before the second try,
// doubled before each further one (1, 2, 4 s by default). After `inacessiveis` files in a row
// failed without reaching the store (connection refused, time-outs), the files left are not
// tried: a store that is down would otherwise hold the form for every file's tries.
// Process-wide; tests shorten it.
struct TentativasEnvio {
  int tentativas = 4;
  std::chrono::milliseconds pausa{1000};
  int inacessiveis = 3;
};
TentativasEnvio& TentativasEnvioNuvem();

// Sends one file: again, after a growing pause, when the line or the service failed; a failure
// whose answer may have been lost (the file may be stored all the same) is checked against the
// object's metadata (size and MD5) before anything else. Success only when the store holds the
// file's exact bytes. `parar` cuts the pauses short (the last failure is then the answer).
cloud::Status EnviaComTentativas(const cloud::StorageClient& armazenamento, const PedidoEnvio& pedido,
                                 const TentativasEnvio& tentativas, const std::function<bool(std::chrono::milliseconds)>& pausa);

// The answer for one file of the queue: the store's status and what the user reads after
// "Erro: " (empty: nothing beyond the file's own line).
struct RespostaEnvio {
  size_t posicao = 0;  // in the queue
  cloud::Status status;
  std::string motivo;
};

// The queue's files on their way to the store: one transfer at a time, in order, each started
// as soon as the one before it has answered. The transfers run on a thread of their own, so
// neither the session's thread nor a browser tick paces them. The run's sign-in (`entrada`) comes
// first, on the same thread: when it fails, every file is answered at once as not sent, the first
// with the sign-in's own reason. Once the store could not be reached for a few files in a row,
// every file left is answered at once as not sent.
class FilaEnvio {
 public:
  using Entrada = std::function<cloud::Status()>;

  FilaEnvio(std::shared_ptr<const cloud::StorageClient> armazenamento, std::vector<PedidoEnvio> pedidos,
            Entrada entrada = {}, TentativasEnvio tentativas = TentativasEnvioNuvem());
  ~FilaEnvio();  // Para()
  FilaEnvio(const FilaEnvio&) = delete;
  FilaEnvio& operator=(const FilaEnvio&) = delete;

  // The answers that came since the last call, in queue order (success only when the service
  // stored the file whole).
  std::vector<RespostaEnvio> Respostas();
  // Lets the transfer in flight answer (its answer stays for Respostas()) and starts no other.
  void Para();

 private:
  void Envia();
  RespostaEnvio EnviaUm(size_t posicao, bool semNovasTentativas);
  // Answers the files from `primeiro` on without trying them; the first of them carries `motivo`,
  // the line that says why and how many (a file refused for a reason of its own keeps its own).
  void DesisteDosRestantes(size_t primeiro, cloud::ErrorKind tipo, std::string motivo);
  // The sign-in failed: no file is tried.
  void SemEntrada(const cloud::Status& falha);
  void Responde(RespostaEnvio r);

  // Waits `tempo` unless the queue is being stopped; false when it is.
  bool Pausa(std::chrono::milliseconds tempo);

  std::shared_ptr<const cloud::StorageClient> armazenamento_;
  std::vector<PedidoEnvio> pedidos_;
  Entrada entrada_;
  TentativasEnvio tentativas_;
  std::mutex m_;
  std::condition_variable acorda_;
  std::vector<RespostaEnvio> respostas_;  // one per answered file, in order
  size_t entregues_ = 0;
  bool parar_ = false;  // under m_
  std::thread thread_;
};

}  // namespace qv::sync
