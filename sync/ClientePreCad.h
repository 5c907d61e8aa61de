#pragma once
// The customer records of the mobile exchange and the writer of a customer pre-registered in
// the app into the ERP's customer table FCFO.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/Database.h"

namespace qv::sync {

using qv::db::Currency;
using qv::db::Timestamp;

// One open receivable of a customer.
struct TTabFinanceiro {
  std::string codcfo;
  int32_t idlan = 0;
  std::string numerodoc;
  int32_t parcela = 0;
  int32_t totparcela = 0;
  Currency valororiginal;
  Currency valorbaixado;
  Currency valorjuros;
  Currency valormulta;
  std::string codtdo;
  Timestamp dataemissao;
  Timestamp datavencimento;
};
using TArrayFinanceiro = std::vector<TTabFinanceiro>;

struct TCliente {
  int32_t idcliente = 0;
  int32_t idprecli = 0;
  std::string nomefantasia;
  std::string razaosocial;
  std::string conceito;
  std::string codcfo;
  std::string cgccfo;
  std::string rg;
  std::string inscrestadual;
  std::string telefone;
  std::string telefone2;
  std::string fax;
  std::string contato;
  Currency limitecredito;
  Currency valoremaberto;
  int32_t codtabpreco = 0;
  double descontomax = 0;
  std::string codtipocfo;
  std::string cidade;
  std::string codetd;
  std::string cep;
  std::string rua;
  std::string numero;
  std::string Bairro;
  int32_t regiao = 0;
  std::string email;
  std::string pais;
  std::string idcidade;
  std::string indicadorie;
  TArrayFinanceiro financeiro;
};

// A customer as the seller registered it in the app, waiting for review.
struct TClientePreCad : TCliente {
  int32_t codempresa = 0;
  std::string codven;
  std::string tipopessoa;
  std::string tipocadastro;
  std::string status;
  std::string complemento;
  Timestamp datacad;
  double latitude = 0;
  double longitude = 0;
  std::string usuarioinclusao;
};

// Writes the customer with "UPDATE OR INSERT" matched on company, code and id, so a
// pre-registration imported again updates its row. Throws the database's error.
void IncluirPreCadastro(qv::db::Transaction& tx, const TClientePreCad& aFCFO);

}  // namespace qv::sync
