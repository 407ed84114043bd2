// The record both database benchmarks use (a 16-byte key, then 104 bytes) and the two stores
// they measure the engine beside: LMDB (one synced transaction per put, mdb_get) and SQLite (WAL,
// synchronous=FULL, one transaction per insert, a prepared primary-key SELECT).
#pragma once

#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench_db {

constexpr int kBody = 120;
constexpr int kKey = 16;

// Record n: its key "key%012d", then bytes that depend on n.
inline void Body(int n, uint8_t* body) {
  std::snprintf(reinterpret_cast<char*>(body), kKey + 1, "key%012d", n);
  for (int i = kKey; i < kBody; ++i) body[i] = uint8_t(n * 7 + i);
}

class Stores {
 public:
  // Both stores' files in `dir`.
  bool Open(const std::string& dir, size_t mapSize = size_t(1) << 30) {
    mdb_env_create(&env_);
    mdb_env_set_mapsize(env_, mapSize);
    const std::string lmdbPath = dir + "/lmdb.mdb";
    if (mdb_env_open(env_, lmdbPath.c_str(), MDB_NOSUBDIR, 0644) != 0) return false;
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0) return false;
    mdb_dbi_open(txn, nullptr, 0, &dbi_);
    if (mdb_txn_commit(txn) != 0) return false;
    if (sqlite3_open((dir + "/sqlite.db").c_str(), &db_) != SQLITE_OK) return false;
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                      "CREATE TABLE r (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID;", nullptr, nullptr, nullptr);
    return sqlite3_prepare_v2(db_, "INSERT INTO r (k, v) VALUES (?, ?)", -1, &insert_, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_, "SELECT v FROM r WHERE k = ?", -1, &select_, nullptr) == SQLITE_OK;
  }

  void Close() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    if (db_) sqlite3_close(db_);
    if (env_) mdb_env_close(env_);
    insert_ = select_ = nullptr;
    db_ = nullptr;
    env_ = nullptr;
  }

  bool LmdbAdd(int n) {
    uint8_t body[kBody];
    Body(n, body);
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0) return false;
    MDB_val k{kKey, body}, v{kBody, body};
    if (mdb_put(txn, dbi_, &k, &v, MDB_NOOVERWRITE) != 0) {
      mdb_txn_abort(txn);
      return false;
    }
    return mdb_txn_commit(txn) == 0;  // synced: the environment has no NOSYNC flag
  }

  bool LmdbRead(int n, uint8_t* out) {
    char key[kKey + 1];
    std::snprintf(key, sizeof key, "key%012d", n);
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn) != 0) return false;
    MDB_val k{kKey, key}, v{};
    const bool ok = mdb_get(txn, dbi_, &k, &v) == 0 && v.mv_size == kBody;
    if (ok) std::memcpy(out, v.mv_data, kBody);
    mdb_txn_abort(txn);
    return ok;
  }

  // Records [from, to) in transactions of `batch` puts each: the read stores' load, where each
  // record's own sync would only take time.
  bool LmdbLoad(int from, int to, int batch = 10000) {
    for (int start = from; start < to; start += batch) {
      MDB_txn* txn = nullptr;
      if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0) return false;
      for (int n = start; n < std::min(to, start + batch); ++n) {
        uint8_t body[kBody];
        Body(n, body);
        MDB_val k{kKey, body}, v{kBody, body};
        if (mdb_put(txn, dbi_, &k, &v, MDB_NOOVERWRITE) != 0) {
          mdb_txn_abort(txn);
          return false;
        }
      }
      if (mdb_txn_commit(txn) != 0) return false;
    }
    return true;
  }

  bool SqliteLoad(int from, int to, int batch = 10000) {
    for (int start = from; start < to; start += batch) {
      if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
      for (int n = start; n < std::min(to, start + batch); ++n) {
        if (!SqliteAdd(n)) {
          sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
          return false;
        }
      }
      if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    }
    return true;
  }

  bool SqliteAdd(int n) {
    uint8_t body[kBody];
    Body(n, body);
    sqlite3_reset(insert_);
    sqlite3_bind_blob(insert_, 1, body, kKey, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert_, 2, body, kBody, SQLITE_TRANSIENT);
    return sqlite3_step(insert_) == SQLITE_DONE;
  }

  bool SqliteRead(int n, uint8_t* out) {
    char key[kKey + 1];
    std::snprintf(key, sizeof key, "key%012d", n);
    sqlite3_reset(select_);
    sqlite3_bind_blob(select_, 1, key, kKey, SQLITE_STATIC);
    if (sqlite3_step(select_) != SQLITE_ROW || sqlite3_column_bytes(select_, 0) != kBody) return false;
    std::memcpy(out, sqlite3_column_blob(select_, 0), kBody);
    return true;
  }

 private:
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

}  // namespace bench_db
