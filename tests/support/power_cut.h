// A power-loss model of the stores. A store runs on an in-memory file system (MemoryStoreIo) that
// logs every change and every sync. For each moment of a run, every disk state a power cut could
// leave is built: the changes a later sync made durable are there, and of the others any subset
// (writes split into 4 KiB pages, each page landing or not). A test then starts the store again
// on each such state and checks what it finds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/memory_store_io.h"

namespace powercut {

using Change = MemoryStoreIo::Change;
constexpr std::size_t kPage = 4096;

// Names and file contents, by inode.
struct DiskState {
  std::map<std::string, std::uint64_t> names;
  std::map<std::uint64_t, std::string> files;
};

inline DiskState Snapshot(const MemoryStoreIo& io) {
  DiskState d;
  for (const auto& [name, node] : io.names) {
    d.names[name] = node->inode;
    d.files[node->inode] = node->bytes;
  }
  return d;
}

// One unit that may or may not reach the disk: a whole change, or one page of a write.
struct Piece {
  std::size_t change;
  std::uint64_t offset = 0;
  std::string bytes;
};

inline std::vector<Piece> Split(const std::vector<Change>& log, std::size_t i) {
  const Change& c = log[i];
  if (c.kind == Change::kSync || c.kind == Change::kSyncFolder) return {};  // no effect of its own
  if (c.kind != Change::kWrite) return {Piece{i, 0, {}}};
  std::vector<Piece> pieces;
  std::uint64_t at = c.offset;
  const std::uint64_t end = c.offset + c.bytes.size();
  while (at < end) {
    const std::uint64_t next = std::min<std::uint64_t>(end, (at / kPage + 1) * kPage);
    pieces.push_back({i, at, c.bytes.substr(at - c.offset, next - at)});
    at = next;
  }
  return pieces;
}

inline bool IsNameChange(const Change& c) {
  return c.kind == Change::kCreate || c.kind == Change::kRename || c.kind == Change::kRemove;
}

// Whether a sync before `cut` made change `i` durable.
inline bool Forced(const std::vector<Change>& log, std::size_t i, std::size_t cut) {
  const Change& c = log[i];
  for (std::size_t j = i + 1; j < cut; ++j) {
    if (IsNameChange(c) && log[j].kind == Change::kSyncFolder) return true;
    if ((c.kind == Change::kWrite || c.kind == Change::kTruncate) && log[j].kind == Change::kSync &&
        log[j].inode == c.inode) {
      return true;
    }
  }
  return false;
}

inline void Apply(DiskState& d, const Change& c, const Piece& p) {
  switch (c.kind) {
    case Change::kWrite: {
      std::string& f = d.files[c.inode];
      if (f.size() < p.offset + p.bytes.size()) f.resize(p.offset + p.bytes.size(), '\0');
      std::memcpy(f.data() + p.offset, p.bytes.data(), p.bytes.size());
      break;
    }
    case Change::kTruncate:
      d.files[c.inode].resize(c.offset, '\0');
      break;
    case Change::kCreate:
      d.names[c.name] = c.inode;
      d.files.emplace(c.inode, std::string());
      break;
    case Change::kRename: {
      auto it = d.names.find(c.from);
      if (it != d.names.end() && it->second == c.inode) {
        d.names[c.name] = c.inode;
        d.names.erase(it);
      }
      break;
    }
    case Change::kRemove: {
      auto it = d.names.find(c.name);
      if (it != d.names.end() && it->second == c.inode) d.names.erase(it);
      break;
    }
    case Change::kSync:
    case Change::kSyncFolder:
      break;
  }
}

// Every disk state a power cut just before change `cut` may leave (a sample when there are many).
template <typename F>
void ForEachCrashState(const DiskState& start, const std::vector<Change>& log, std::size_t cut,
                       std::mt19937& rng, F check) {
  std::vector<Piece> forced, loose;
  std::vector<std::pair<bool, Piece>> order;  // in log order: forced?, piece
  for (std::size_t i = 0; i < cut; ++i) {
    const bool f = Forced(log, i, cut);
    for (Piece& p : Split(log, i)) order.push_back({f, std::move(p)});
  }
  std::vector<std::size_t> looseIdx;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!order[k].first) looseIdx.push_back(k);
  }
  std::vector<std::vector<bool>> choices;
  if (looseIdx.size() <= 10) {
    for (std::uint32_t m = 0; m < (1u << looseIdx.size()); ++m) {
      std::vector<bool> pick(looseIdx.size());
      for (std::size_t b = 0; b < looseIdx.size(); ++b) pick[b] = (m >> b) & 1;
      choices.push_back(pick);
    }
  } else {
    choices.push_back(std::vector<bool>(looseIdx.size(), false));
    choices.push_back(std::vector<bool>(looseIdx.size(), true));
    std::bernoulli_distribution coin(0.5);
    for (int s = 0; s < 48; ++s) {
      std::vector<bool> pick(looseIdx.size());
      for (std::size_t b = 0; b < pick.size(); ++b) pick[b] = coin(rng);
      choices.push_back(pick);
    }
  }
  for (const auto& pick : choices) {
    DiskState d = start;
    std::size_t li = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const bool lands = order[k].first || pick[li];
      if (!order[k].first) ++li;
      if (lands) Apply(d, log[order[k].second.change], order[k].second);
    }
    check(std::move(d));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A file system holding a disk state, numbering new files after every inode the state knows.
inline void Load(MemoryStoreIo& io, DiskState d) {
  std::uint64_t maxInode = 0;
  for (const auto& [name, inode] : d.names) {
    auto node = std::make_shared<MemoryStoreIo::Node>();
    node->inode = inode;
    node->bytes = std::move(d.files.at(inode));
    io.names[name] = node;
    maxInode = std::max(maxInode, inode);
  }
  for (const auto& [inode, bytes] : d.files) maxInode = std::max(maxInode, inode);
  io.nextInode = maxInode + 1;
}

}  // namespace powercut
