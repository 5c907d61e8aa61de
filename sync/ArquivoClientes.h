#pragma once
// "clientes.json": every active customer of the company with its properties, its oldest open
// receivables and its latest sales with their items; one file for every seller's app.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Database.h"
#include "sync/ArquivoComum.h"

namespace qv::server {
class TuSM;
}

namespace qv::sync {

// Section "Customizacao" of multiplainstancia.ini in the data folder.
struct Customizacao {
  int financeiro = 3;  // open receivables written per customer
  int vendas = 2;      // latest sales written per customer
};
Customizacao LeCustomizacao(const std::filesystem::path& pastaDados);

struct OpcoesClientes {
  Customizacao customizacao;
  std::string sqlClientes;  // the customer query of ConfigSQL.json; empty: the built-in one
};

// The options as the server module holds them: the ini of its data folder and its tbSQLs.
OpcoesClientes OpcoesClientesDoServidor(server::TuSM& sm);

// Writes "clientes.json" into `pastaUpload`; on success the queue row is "clientes".
ResultadoEstagio GeraArquivoClientes(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                     Progresso& progresso, const OpcoesClientes& opcoes);

// The statements the file reads, in their bulk form (for measurements).
std::vector<std::pair<std::string, db::Params>> ConsultasClientes(int codEmpresa, const OpcoesClientes& opcoes);

}  // namespace qv::sync
