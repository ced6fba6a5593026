// Screenshots the client uploads: the announcement ('G': size, MD5, tag
// letter and name) and the pieces ('H': piece number, tag, up to 1024
// bytes), put together and checked against the announced MD5.
//
// Each request the server makes is followed to its end: complete, bad, or
// given up when it was never announced, or when its pieces stopped coming,
// within the bound the caller sets. The module names a requested
// screenshot "tgNNNNNN.png" after the request's number.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "peer.h"

class ScreenshotReceiver {
 public:
  // Where finished screenshots are written; empty: they are not kept.
  explicit ScreenshotReceiver(std::string folder) : folder_(std::move(folder)) {}
  // Whether files can be created in folder; *error says why not.
  static bool CanWrite(const std::string& folder, std::string* error);
  // The server asked for screenshot number at now.
  void Requested(uint32_t number, uint32_t now);
  // Takes 'G' and 'H' payloads at now; gives a line to print, or an empty
  // text.
  std::string Take(const Bytes& payload, uint32_t now);
  // Requests neither complete, bad nor given up.
  int Outstanding() const;
  // Gives up, with a line each, the requests that made no progress for
  // bound_ms: not announced since the request, or no piece since the last.
  std::vector<std::string> GiveUpStalled(uint32_t now, uint32_t bound_ms);
  // Gives up every outstanding request, with a line each saying how far it
  // came (the server stops waiting).
  std::vector<std::string> GiveUpAll();
  // The screenshots saved since the last call: file and MD5.
  struct Saved {
    std::string file, md5;
  };
  std::vector<Saved> TakeSaved() {
    std::vector<Saved> taken;
    taken.swap(saved_);
    return taken;
  }
  int completed = 0;
  int bad = 0;
  int given_up = 0;

 private:
  struct Upload {
    std::string name;
    std::string md5;
    size_t size = 0;
    Bytes bytes;
    std::map<int, size_t> pieces;  // piece number -> bytes
  };
  enum class Stage { kRequested, kAnnounced, kEnded };
  struct Request {
    Stage stage = Stage::kRequested;
    uint32_t progress_at = 0;  // the request, the announcement or the latest piece
    char tag = 0;
  };
  std::string Describe(uint32_t number, const Request& request) const;
  // Writes a finished upload to the folder: the tail of its line, saying
  // where, or that it was not saved and why.
  std::string Save(const Upload& upload);
  void Progress(const std::string& name, Stage stage, uint32_t now, char tag);
  std::map<char, Upload> uploads_;
  std::map<uint32_t, Request> requests_;
  std::string folder_;
  std::vector<Saved> saved_;
};
