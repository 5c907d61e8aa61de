#pragma once
// Where the inbound run keeps the app's files: downloaded into
// <data>/Arquivos/Recebidos/Processamento/<seller>/<kind>, and once processed filed into
// <data>/Arquivos/Recebidos/Finalizados/<seller>/<kind>/<D-M-YYYY>.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/Dates.h"

namespace qv::sync {

enum class TipoArquivoApp { Pedidos, PreCadastro, Localizacao };

// The kind's folder name: "Pedidos", "Pre-Cadastro" or "Localizacao".
const char* NomePastaTipo(TipoArquivoApp tipo);

// The day's folder name without leading zeros: "5-3-2024".
std::string NomePastaDia(const qv::text::CivilDate& dia);

// The seller's code as one folder name (no separators, never "." or "..").
std::string PastaVendedor(const std::string& codven);

std::filesystem::path PastaProcessamento(const std::filesystem::path& pastaDados, const std::string& codven,
                                         TipoArquivoApp tipo);
std::filesystem::path PastaFinalizados(const std::filesystem::path& pastaDados, const std::string& codven,
                                       TipoArquivoApp tipo, const qv::text::CivilDate& dia);

// The number the app gave a file: the digits between the last "-" and ".json" ("pedidos-12.json"
// gives 12); none for a name without one.
std::optional<long long> NumeroDoArquivo(const std::filesystem::path& arquivo);

// The "*.json" files of a processing folder in the order the app numbered them ("pedidos-9"
// before "pedidos-10"); names without a number come last, by name. A missing folder has none.
std::vector<std::filesystem::path> ArquivosParaProcessar(const std::filesystem::path& pasta);

// The copies of the app file `nomeArquivo` filed in the seller's "Finalizados" folder of its kind,
// on any day: under its name, or under the suffixed names another content took there
// ("pedidos-11 (2).json").
std::vector<std::filesystem::path> CopiasFinalizadas(const std::filesystem::path& pastaDados, const std::string& codven,
                                                     TipoArquivoApp tipo, const std::string& nomeArquivo);

// Where a file that is never to be imported (above the size limit) is kept, beside
// "Finalizados": <data>/Arquivos/Recebidos/Recusados/<seller>/<kind>.
std::filesystem::path PastaRecusados(const std::filesystem::path& pastaDados, const std::string& codven,
                                     TipoArquivoApp tipo);

// "71 MB" (rounded up), or "900 bytes" under a megabyte.
std::string TextoTamanho(std::uintmax_t bytes);

// The start of the line of a seller's app file above the size limit, the same whether it was
// refused from the store's metadata or found in a processing folder: "[ERRO] Vendedor 3, arquivo
// pedidos-7.json: 200 MB, acima do limite de 64 MB. O arquivo não é importado"; the caller says
// where the file stays.
std::string LinhaAcimaDoLimite(const std::string& codven, const std::string& nomeArquivo, std::uintmax_t tamanho,
                               std::uintmax_t limite);

// A path of the data folder as the lines show it, from the "Arquivos" folder the user finds there,
// with this system's separator: "Arquivos/Recebidos/Recusados/1/Pedidos/pedidos-11.json".
std::string CaminhoExibido(const std::filesystem::path& pastaDados, const std::filesystem::path& caminho);

// What became of a processed file.
enum class Arquivamento {
  Movido,            // moved into the day's folder under its name
  RepetidoRemovido,  // the day's folder already held the same content: the file was deleted
  RepetidoMantido,   // the day's folder held another content: the file was kept under a new name
};

// Files a processed file into the day's folder (which must exist). A name already taken
// loses nothing: an identical file is dropped, a different one is kept as "name (2).json",
// "name (3).json" ... Throws std::filesystem::filesystem_error when the file cannot be moved
// (it then stays where it was).
Arquivamento ArquivaProcessado(const std::filesystem::path& arquivo, const std::filesystem::path& pastaDia);

// Moves a refused file into its folder (which must exist) as ArquivaProcessado does, and gives
// where it went (or where its identical copy already was).
std::filesystem::path ArquivaRecusado(const std::filesystem::path& arquivo, const std::filesystem::path& pasta);

// The notification line of a name already present in the day's folder.
std::string LinhaArquivoExistente(const std::string& codven, TipoArquivoApp tipo, const qv::text::CivilDate& dia,
                                  const std::string& nomeArquivo);

}  // namespace qv::sync
