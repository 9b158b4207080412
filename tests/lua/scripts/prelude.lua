-- Expectations for the scripts: each raises, naming the failure, at its caller.
require "vxl"

function expect_eq(got, want, what)
  if got ~= want then
    error((what or "value") .. ": got " .. tostring(got) .. ", expected " .. tostring(want), 2)
  end
end

function expect_near(got, want, what)
  if type(got) ~= "number" or math.abs(got - want) > 1e-6 then
    error((what or "value") .. ": got " .. tostring(got) .. ", expected " .. tostring(want), 2)
  end
end

function expect_error(text, f, ...)
  local ok, err = pcall(f, ...)
  if ok then error("no error, expected: " .. text, 2) end
  if not string.find(tostring(err), text, 1, true) then
    error("error '" .. tostring(err) .. "', expected: " .. text, 2)
  end
end

function expect_list(got, want, what)
  expect_eq(type(got), "table", what)
  expect_eq(#got, #want, (what or "list") .. " length")
  for i = 1, #want do expect_eq(got[i], want[i], (what or "list") .. "[" .. i .. "]") end
end

function count(...) return select("#", ...) end

function one_of(err, texts)
  for _, text in ipairs(texts) do
    if string.find(tostring(err), text, 1, true) then return true end
  end
  return false
end

-- Runs f at the k-th collection from now: a proxy's finaliser counts them
-- down. In the mode that collects fully wherever Lua may collect, that is the
-- k-th place where Lua allocates.
function at_collection(k, f)
  local p = newproxy(true)
  getmetatable(p).__gc = function() if k <= 1 then f() else at_collection(k - 1, f) end end
end

-- One fresh case per place k from 0 to `points`: setup(k) makes the case's
-- objects and returns its state, whose `strike` runs at the k-th collection
-- from the start of op(state) (at its start for 0); op succeeds or raises one
-- of the texts given.
function sweep(what, points, setup, op, ...)
  local allowed = {...}
  for k = 0, points do
    local s = setup(k)
    local run = op
    if k == 0 then
      run = function(s) s:strike() return op(s) end
    else
      at_collection(k, function() if not s.done then s:strike() end end)
    end
    local ok, err = pcall(run, s)
    s.done = true
    if not ok and not one_of(err, allowed) then error(what .. " at " .. k .. ": " .. tostring(err), 2) end
  end
end
