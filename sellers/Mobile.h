#pragma once
// TMobile: the values of one seller's row of TMOBILE (the seller's device settings), as the
// seller picker fills them to add a seller, and the insert IncluirMobile.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/Database.h"

namespace qv::sellers {

class TMobile {
 public:
  // A new seller's values: released price 1, warn on overdue instalments and on the credit
  // limit, balance 1, no editing of prices, every customer, active, created now.
  static TMobile NovoVendedor(std::string_view codven);

  int32_t CODEMPRESA = 0;
  std::string CODVEN;
  std::string DESCRICAO;
  // The movement types of a seller live in TMOBILETIPOMOV; these are carried, not written.
  std::string CODTMVORC;
  std::string CODTMVVEN;
  std::string CODTMVBON;
  std::string CODTMVDEV;
  int32_t QTDHISTVENDA = 0;
  int32_t QTDHISTFINANC = 0;
  std::string VERIFPARCVENC;
  std::string VERIFLIMITECRED;
  std::string PRECO1;
  std::string PRECO2;
  std::string PRECO3;
  std::string PRECO4;
  std::string PRECO5;
  std::string SALDO;
  std::string PRODSEMSALDO;
  std::string EXPORTAIMAGEM;
  // HABTABELAPRECO: see its setter.
  std::string HABFLEX;
  std::string HABALTPRECO;
  std::string OBSERVACAO;
  db::Currency PERCCOMISSAO;
  db::Timestamp DATAULTEXPORT;
  db::Timestamp DATAULTIMPORT;
  int32_t SEQPEDIDO = 0;
  std::string EMAIL;
  std::string ZERASALDOFLEX;
  db::Currency SALDOFLEX;
  std::string PERIODOFLEX;
  std::string VERSAOMOBILE;
  std::string ATIVO;
  db::Currency descontomax;
  std::string exportacliente;
  std::string precopadrao;
  int32_t seqarquivo = 0;
  std::string descontomaxcliente;  // carried, not written

  // An empty value is stored as "T"; any other value as given.
  void SetHABTABELAPRECO(std::string valor);
  const std::string& HABTABELAPRECO() const { return habTabelaPreco_; }

  // Writes the row of aMobile on the server module's connection and returns
  // "Vendedor Incluido com sucesso!". A seller that already has a row keeps its order and
  // file counters and its cloud binding (e-mail and user id). A database error reaches the
  // caller.
  std::string IncluirMobile(const TMobile& aMobile) const;
  static std::string IncluirMobile(db::Database& db, const TMobile& aMobile);

 private:
  std::string habTabelaPreco_;
};

}  // namespace qv::sellers
