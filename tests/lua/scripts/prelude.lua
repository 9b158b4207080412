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
