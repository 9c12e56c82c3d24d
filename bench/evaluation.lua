-- wrk: the full customer-position evaluation, one distinct requestId per request.
wrk.method = "POST"
-- The body comes from the file named by BENCH_BODY_FILE (bench/evaluation.json).
local f = assert(io.open(os.getenv("BENCH_BODY_FILE") or "bench/evaluation.json", "rb"))
wrk.body = f:read("*a"):gsub("%s+$", "")
f:close()
wrk.headers["Content-Type"] = "application/json"
wrk.headers["appId"] = "MARROWGATE"
wrk.headers["customerReferenceFintechId"] = "FT1"
wrk.headers["customerReferenceUser"] = "bench"

local thread_counter = 0
function setup(thread)
  thread_counter = thread_counter + 1
  thread:set("prefix", "bench-" .. thread_counter .. "-")
end

local n = 0
function request()
  n = n + 1
  wrk.headers["requestId"] = prefix .. n
  return wrk.format()
end
