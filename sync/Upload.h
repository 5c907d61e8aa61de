#pragma once
// The upload of the outbound files: what each queue row stands for (its local file, its cloud
// object, its texts) and the transfer of one file on a thread of its own, so the session's
// thread never waits for the service.
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// One file on its way to the store. The transfer runs on its own thread; Pronto() says
// whether it has answered, Resultado() what it answered (success only when the service
// stored the file whole).
class EnvioArquivo {
 public:
  EnvioArquivo(std::shared_ptr<const cloud::StorageClient> armazenamento, std::string objeto,
               std::filesystem::path arquivo, std::string tipoConteudo);
  ~EnvioArquivo();  // waits for the transfer
  EnvioArquivo(const EnvioArquivo&) = delete;
  EnvioArquivo& operator=(const EnvioArquivo&) = delete;

  bool Pronto() const;
  cloud::Status Resultado();

 private:
  std::future<cloud::Status> resultado_;
};

}  // namespace qv::sync
