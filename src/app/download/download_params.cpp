// The reader of the download command's argument record.
#include "app/download/download.h"

namespace olto {

using shell::Presence;
using shell::record_field;
using shell::RecordTable;
using shell::SurplusElements;

const RecordTable<DownloadFileParams>& download_file_params_table() {
  using P = DownloadFileParams;
  // The optional fields may be missing from an object, but an array names all five.
  constexpr auto optional = Presence::element_required;
  static const RecordTable<P> table(
      {"struct DownloadFileParams", "struct DownloadFileParams with 5 elements",
       SurplusElements::invalid_length},
      {record_field("url", &P::url, Presence::required),
       record_field("filename", &P::filename, Presence::required),
       record_field("language", &P::language, optional),
       record_field("user_agent", &P::user_agent, optional),
       record_field("page_url", &P::page_url, optional)});
  return table;
}

shell::JsonReadResult<DownloadFileParams> read_download_file_params(std::string_view json) {
  return shell::read_json_record(json, download_file_params_table());
}

}  // namespace olto
