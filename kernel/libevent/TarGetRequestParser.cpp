/*
 * Collects the body of a "GET tar" request into body_ chunk by chunk and refuses it once it would
 * pass the cap. It then decodes the body as a TarGetFileList, which CreateResponseWriter hands,
 * with agent, root and tree id, to a new TarGetResponseWriter.
 */
#include "kernel/libevent/TarGetRequestParser.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include "kernel/libevent/TarGetResponseWriter.h"
#include "kernel/utils/Log.h"

namespace qn {

TarGetRequestParser::TarGetRequestParser(ITreeAgent* agent, const std::string& root,
                                         const std::string& tree_uuid)
    : agent_(agent), root_(root), tree_uuid_(tree_uuid) {}

err_t TarGetRequestParser::Parse(bufferevent* bev) {
  return ParseBuffer(bufferevent_get_input(bev));
}

err_t TarGetRequestParser::ParseBuffer(evbuffer* input) {
  size_t length = evbuffer_get_length(input);
  // The check comes before the copy, so a chunk that would pass 64 MiB is refused whole and none
  // of it is taken.
  if (body_.size() + length > kMaxTarGetFileListLength) {
    QN_LOG_ERROR("TarGetFileList longer than %zu bytes refused.", kMaxTarGetFileListLength);
    return ERR_INVALID_MSG;
  }
  size_t old_size = body_.size();
  body_.resize(old_size + length);
  if (length > 0) evbuffer_remove(input, &body_[old_size], length);
  // Always ERR_AGAIN: the list is complete only when ParseBody is called.
  return ERR_AGAIN;
}

err_t TarGetRequestParser::ParseBody(bufferevent* bev) {
  err_t result = Parse(bev);
  // ParseBody takes the last bytes first, then decodes everything collected.
  if (result != ERR_AGAIN) return result;
  if (!file_list_.ParseFromString(body_)) {
    QN_LOG_ERROR("Failed to Parse TarGetFileList");
    return ERR_INVALID_MSG;
  }
  return ERR_SUCCESS;
}

std::unique_ptr<IHttpResponseWriter> TarGetRequestParser::CreateResponseWriter(
    HttpRequestHead* head) {
  return std::make_unique<TarGetResponseWriter>(agent_, root_, tree_uuid_, file_list_, *head);
}

}  // namespace qn
