/*
 * Writes one customer pre-registered in the app into FCFO: it builds named column/value pairs from
 * the record and fixed values, then hands them to GravaLinha, which builds and runs the statement
 * in the caller's transaction.
 */
#include "sync/ClientePreCad.h"

#include "sync/ImportaComum.h"

namespace qv::sync {

void IncluirPreCadastro(qv::db::Transaction& tx, const TClientePreCad& c) {
  constexpr auto campo = CampoNomeado;
  // CampoNomeado binds each value to a parameter named after its column. ATIVO, SOVENDAAVISTA and
  // CODPAIS get fixed values rather than values from the record. Only the concept goes through
  // TextoOuNulo; every other text field is passed as it is.
  const Campos campos{campo("CODEMPRESA", c.codempresa),
                      campo("CODCFO", c.codcfo),
                      campo("IDPRECLI", c.idprecli),
                      campo("NOME", c.razaosocial),
                      campo("STATUSPRECADASTRO", c.status),
                      campo("NOMEFANTASIA", c.nomefantasia),
                      campo("CGCCFO", c.cgccfo),
                      campo("INSCRESTADUAL", c.inscrestadual),
                      campo("TIPO", c.tipocadastro),
                      campo("RUA", c.rua),
                      campo("NUMERO", c.numero),
                      campo("ID", c.idcliente),
                      campo("BAIRRO", c.Bairro),
                      campo("CIDADE", c.cidade),
                      campo("CODETD", c.codetd),
                      campo("TELEFONE", c.telefone),
                      campo("TELEFONE2", c.telefone2),
                      campo("EMAIL", c.email),
                      campo("CONTATO", c.contato),
                      campo("COMPLEMENTO", c.complemento),
                      campo("DATACRIACAO", c.datacad.date),
                      campo("DATAULTALTERACAO", c.datacad.date),
                      campo("LATITUDE", c.latitude),
                      campo("LONGITUDE", c.longitude),
                      campo("PESSOAFISJUR", c.tipopessoa),
                      campo("ATIVO", "T"),
                      campo("SOVENDAAVISTA", "T"),
                      campo("CI_NUMERO", c.rg),
                      campo("CEP", c.cep),
                      campo("INDICADORIE", c.indicadorie),
                      campo("IDCIDADE", c.idcidade),
                      campo("CODPAIS", "1058"),
                      campo("USUARIOINCLUSAO", c.usuarioinclusao),
                      campo("CODCONCEITO", TextoOuNulo(c.conceito))};
  // CODEMPRESA, CODCFO and ID are all in the field list, so a repeated import finds the same row.
  // On that update every listed column is written again, including DATACRIACAO, which like
  // DATAULTALTERACAO takes the date of datacad.
  GravaLinha(tx, "FCFO", campos, "CODEMPRESA, CODCFO, ID");
}

}  // namespace qv::sync
