// The three exports of the Netlex library.
#include "netlex.h"

#include <mutex>
#include <new>

#include "dbcparser.h"
#include "dbcsource.h"

namespace {

std::mutex callbacks_lock;
DBCCallbackTable registered_callbacks{};

}  // namespace

extern "C" {

NETLEX_EXPORT void SetCallbacks(DBCCallback ErrorCallback, DBCCallback ProgressCallback, DBCCallback VersionCallback,
                                DBCCallback NsCallback, DBCCallback BsCallback, DBCCallback BuCallback,
                                DBCCallback BoCallback, DBCCallback SgCallback, DBCCallback EvCallback,
                                DBCCallback EnvVarDataCallback, DBCCallback CmCallback, DBCCallback BaCallback,
                                DBCCallback BaDefCallback, DBCCallback BaDefDefCallback, DBCCallback CatCallback,
                                DBCCallback CatDefCallback, DBCCallback ValCallback, DBCCallback ValTableCallback,
                                DBCCallback FilterCallback, DBCCallback SigValTypeCallback,
                                DBCCallback SigGroupCallback) {
  std::lock_guard<std::mutex> guard(callbacks_lock);
  registered_callbacks = DBCCallbackTable{
      ErrorCallback,     ProgressCallback, VersionCallback,  NsCallback,         BsCallback,
      BuCallback,        BoCallback,       SgCallback,       EvCallback,         EnvVarDataCallback,
      CmCallback,        BaCallback,       BaDefCallback,    BaDefDefCallback,   CatCallback,
      CatDefCallback,    ValCallback,      ValTableCallback, FilterCallback,     SigValTypeCallback,
      SigGroupCallback};
}

NETLEX_EXPORT int32_t DBCNumRows(const char* path) {
  netlex::FileSource file(path);
  if (!file.is_open()) return -1;
  try {
    return netlex::CountRows(file);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

NETLEX_EXPORT int32_t Netlex(const char* path) {
  // A parse works on its own copy of the table: a callback that registers
  // new callbacks (or starts a parse of its own) cannot pull the table from
  // under the running parse.
  DBCCallbackTable callbacks;
  {
    std::lock_guard<std::mutex> guard(callbacks_lock);
    callbacks = registered_callbacks;
  }
  std::int32_t total_rows = DBCNumRows(path);
  netlex::FileSource file(path);
  if (!file.is_open()) return NetlexCannotOpen;
  netlex::ScannerOutput output;
  return netlex::ParseDbc(file, total_rows, callbacks, output);
}

}  // extern "C"
