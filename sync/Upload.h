#pragma once
// The upload of the outbound files: what each queue row stands for (its local file, its cloud
// object, its texts) and the transfers, one after the other on a thread of their own, so the
// session's thread never waits for the service.
#include <atomic>
#include <filesystem>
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
  std::string nomeNoLog;      // "produtos.json", "statusmov1.json", ...: the name the lines give
  std::string legendaEnviado; // the status label after a successful upload
  Estagio estagio;            // whose label and icon show the row's result

  bool DoVendedor() const {
    return tipo == TipoUpload::CondPgto || tipo == TipoUpload::Param || tipo == TipoUpload::StatusMov;
  }
  std::string LinhaEnviado() const { return "Arquivo " + nomeNoLog + " enviado."; }
  std::string LinhaNaoEnviado() const { return "Arquivo " + nomeNoLog + " não foi enviado."; }
};
std::optional<ItemUpload> ClassificaLinha(std::string_view arquivo);

// One file of the queue for the store: where it goes, or why it cannot go.
struct PedidoEnvio {
  std::string objeto;
  std::filesystem::path arquivo;
  std::string tipoConteudo;
  std::string recusa;  // not empty: nothing is sent, the file fails with this reason
};

// The queue's files on their way to the store: one transfer at a time, in order, each started
// as soon as the one before it has answered. The transfers run on a thread of their own, so
// neither the session's thread nor a browser tick paces them.
class FilaEnvio {
 public:
  FilaEnvio(std::shared_ptr<const cloud::StorageClient> armazenamento, std::vector<PedidoEnvio> pedidos);
  ~FilaEnvio();  // lets the transfer in flight answer and starts no other
  FilaEnvio(const FilaEnvio&) = delete;
  FilaEnvio& operator=(const FilaEnvio&) = delete;

  // The answers that came since the last call, in queue order (success only when the service
  // stored the file whole), each with its position in the queue.
  std::vector<std::pair<size_t, cloud::Status>> Respostas();

 private:
  void Envia();

  std::shared_ptr<const cloud::StorageClient> armazenamento_;
  std::vector<PedidoEnvio> pedidos_;
  std::mutex m_;
  std::vector<cloud::Status> respostas_;  // one per answered file, in order
  size_t entregues_ = 0;
  std::atomic<bool> parar_{false};
  std::thread thread_;
};

}  // namespace qv::sync
