// Requests that carry no SQL: the data dictionary (the login check), the credential check and the
// project list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/metadata.h"

// Downloads the server's data dictionary and builds a new Metadata from it. `timeoutSeconds` (0: none)
// bounds the whole request, send, receive and reading, and expiry raises a TimedOut ClientError at the
// deadline; each phase waits at most five minutes without it. Raises "Username/Password Unauthorized." for status
// 401 and "REST request(getmeta) Invalid Response status code : <status>" for any other status but
// 200 and 500 (both LoginRefused for 401 and 403), the status and the Location for a redirect, the
// server's message for status 500 (its status and the start of its body when it has no error object's
// message; only that start is received), and a refusal naming the content type of a dictionary that is
// not JSON; failures of the transport leave as Unreachable or TimedOut ClientErrors, failures of the
// JSON reading as they come.
std::unique_ptr<Metadata> restGetMeta(std::string_view host, int32_t port, std::string_view userId,
                                      std::string_view password, int32_t timeoutSeconds = 0);

// True when the project listing answers 200 for these credentials; the body is not read.
bool restAuthenticate(std::string_view host, int32_t port, std::string_view userId, std::string_view password);

// Appends the names of the server's projects to `names`. Raises the server's message for status 500,
// "REST request(listproject) Invalid Response status code : <status>" for any other status but 200,
// and "There is no project available in this server" when `names` is empty afterwards.
void restListProjects(std::string_view host, int32_t port, std::string_view userId, std::string_view password,
                      std::vector<std::string>& names);
