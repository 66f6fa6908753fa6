-- Wireshark dissector for the camera's command telegrams on USB bulk transfers and the FX3 ROM
-- boot loader's vendor requests, for captures made by qir-programmer-cli --capture (or by usbmon
-- on a host). A telegram: u16 code, u16 length (checksum included), the fields, and a checksum
-- byte, the 8-bit sum of all bytes before it. An answer carries the command's code with 0x80
-- set on success and 0xC0 on error, an error answer its u32 result code at offset 4.
--
-- tshark -X lua_script:qir-telegram.lua -r capture.pcapng -Y qirtelegram
-- Installed into Wireshark's global plugin folder, Wireshark loads it by itself.

local telegram = Proto("qirtelegram", "QIR camera telegram")

-- The command table (the tool's camera/CommandNames.cpp; a test holds the two together).
local COMMANDS = {
    [0x0003] = "release device",
    [0x0004] = "restart FX3 into its ROM boot loader",
    [0x1003] = "erase flash",
    [0x1103] = "write flash",
    [0x1403] = "read flash",
    [0x1503] = "erase EEPROM",
    [0x1603] = "read EEPROM",
    [0x1703] = "write EEPROM",
    [0x1B03] = "verify checksum",
    [0x1C03] = "get checksum",
    [0x0F04] = "query boot loader",
    [0x1104] = "set firmware validation",
    [0x1704] = "reboot to application",
    [0x1804] = "reboot to boot loader",
    [0x0111] = "camera info",
    [0x0614] = "probe follow-up",
    [0x0110] = "get camera type",
    [0x0810] = "get firmware versions",
    [0x0D10] = "get firmware versions page",
    [0x0A10] = "get info text",
    [0x3E10] = "stream sync",
}

-- The result table (the tool's core/ResultCodes.cpp; a test holds the two together).
local RESULTS = {
    [0x0] = "success",
    [0xA0114001] = "no such device or no data entry for it",
    [0xA0114002] = "packet not checked yet, or no camera attached",
    [0xA0114003] = "out of memory, or no image buffer for the device",
    [0xA0114005] = "a worker thread did not deliver its result in time",
    [0xA0114010] = "read-back, verify or checksum mismatch",
    [0xA0114013] = "a worker thread could not be created",
    [0xA0114018] = "a file cannot be opened or created",
    [0xA0114019] = "a file cannot be read",
    [0xA011401A] = "a file cannot be written or closed",
    [0xA011401B] = "unknown packet format, wrong last entry, no second packet, or an FX3 boot image the FX3 cannot start",
    [0xA011401C] = "wrong packet checksum",
    [0xA011401D] = "the packet's device descriptions cannot be read or are empty",
    [0xA011401E] = "packet format not allowed (older than 2.0)",
    [0x80114010] = "camera type and subtype not in the packet",
    [0x80114011] = "installed firmware version out of the packet's range",
    [0x80114012] = "camera variant or installed firmware variant not supported",
    [0x80114013] = "camera serial number not supported",
    [0x80114014] = "the camera lists no device at the requested position",
    [0x80114015] = "device codes do not match the device table",
    [0xA0114020] = "the camera did not come back in its application",
    [0xA0114021] = "the camera reports another firmware version than the packet's",
    [0xA0114022] = "the FX3 did not start the packet's firmware from RAM",
    [0xA0114023] = "the FX3 has no valid firmware in its flash and runs the packet's from RAM only",
    [0x80002001] = "camera pipes not available, or not exactly one camera present",
    [0xA0342005] = "bulk transfer failed",
    [0x80342007] = "the response belongs to another command",
    [0x80342008] = "telegram length inconsistent with its checksum position",
    [0x8034200C] = "response neither a success nor an error code",
    [0x80342015] = "the device is gone",
    [0x80004015] = "the camera did not reject the code as not supported",
    [0xA0000007] = "FX3 reset route failed",
    [0xA0000010] = "FX3 RAM download failed",
    [0xA0000013] = "device not as expected",
}

local BLOCK_COMMANDS = { [0x1103] = true, [0x1403] = true, [0x1603] = true, [0x1703] = true }

local f = {
    code = ProtoField.uint16("qirtelegram.code", "Code", base.HEX),
    command = ProtoField.string("qirtelegram.command", "Command"),
    kind = ProtoField.string("qirtelegram.kind", "Kind"),
    length = ProtoField.uint16("qirtelegram.length", "Length"),
    address = ProtoField.uint32("qirtelegram.address", "Address", base.HEX),
    count = ProtoField.uint32("qirtelegram.count", "Count"),
    result = ProtoField.uint32("qirtelegram.result", "Result", base.HEX),
    result_text = ProtoField.string("qirtelegram.result_text", "Result text"),
    checksum = ProtoField.uint8("qirtelegram.checksum", "Checksum", base.HEX),
    checksum_ok = ProtoField.bool("qirtelegram.checksum_ok", "Checksum right"),
}
telegram.fields = { f.code, f.command, f.kind, f.length, f.address, f.count, f.result,
                    f.result_text, f.checksum, f.checksum_ok }
local bad_checksum = ProtoExpert.new("qirtelegram.checksum.bad", "Telegram checksum wrong",
                                     expert.group.CHECKSUM, expert.severity.ERROR)
telegram.experts = { bad_checksum }

local function command_name(code)
    local name = COMMANDS[code]
    if name then return name end
    if bit.band(code, 0x8000) ~= 0 then return "select device" end
    return "unknown command"
end

-- The result table's text, or the class of a camera answer, as the tool describes them.
local function result_text(r)
    local text = RESULTS[r]
    if text then return text end
    if bit.band(r, 0xC000FFFF) == 0x80001020 then
        return "the camera firmware does not support the command"
    end
    if bit.band(r, 0x40000000) ~= 0 then return "warning from the camera" end
    if bit.band(r, 0x80000000) ~= 0 then return "error from the camera" end
    return "unknown result code"
end

local function dissect(tvb, pinfo, tree)
    local size = tvb:len()
    if size < 5 then return false end
    local code = tvb(0, 2):le_uint()
    local length = tvb(2, 2):le_uint()
    if length < 5 or length > size then return false end
    local answer = bit.band(code, 0x80) ~= 0
    local command = bit.band(code, 0xFF3F)
    local t = tree:add(telegram, tvb(0, length))
    t:add_le(f.code, tvb(0, 2))
    local name = command_name(command)
    t:add(f.command, name)
    t:add_le(f.length, tvb(2, 2))
    local kind
    if not answer then
        kind = "command"
        if BLOCK_COMMANDS[command] and length >= 13 then
            local first = tvb(4, 4):le_uint()
            local last = tvb(8, 4):le_uint()
            t:add_le(f.address, tvb(4, 4))
            t:add(f.count, last - first + 1)
        end
    elseif bit.band(code, 0xC0) == 0xC0 then
        kind = "error answer"
        if length >= 9 then
            local r = tvb(4, 4):le_uint()
            t:add_le(f.result, tvb(4, 4))
            t:add(f.result_text, result_text(r))
        end
    else
        kind = "success answer"
    end
    t:add(f.kind, kind)
    local sum = 0
    for i = 0, length - 2 do sum = (sum + tvb(i, 1):uint()) % 256 end
    local stored = tvb(length - 1, 1):uint()
    t:add(f.checksum, tvb(length - 1, 1))
    local right = sum == stored
    local item = t:add(f.checksum_ok, right)
    if not right then item:add_proto_expert_info(bad_checksum) end
    pinfo.cols.protocol = "QIR"
    pinfo.cols.info = string.format("%s 0x%04x %s%s", kind, code, name,
                                    right and "" or " [bad checksum]")
    return true
end

telegram:register_heuristic("usb.bulk", dissect)

-- The FX3 ROM boot loader's vendor request 0xA0: write or read RAM at wIndex:wValue, or, with
-- no data towards the device, the jump to that address.
local fx3 = Proto("qirfx3", "FX3 ROM boot loader request")
local g = {
    action = ProtoField.string("qirfx3.action", "Action"),
    address = ProtoField.uint32("qirfx3.address", "Address", base.HEX),
    length = ProtoField.uint16("qirfx3.length", "Length"),
}
fx3.fields = { g.action, g.address, g.length }
local urb_type = Field.new("usb.urb_type")
local request = Field.new("usb.setup.bRequest")
local request_type = Field.new("usb.bmRequestType")
local value = Field.new("usb.setup.wValue")
local index = Field.new("usb.setup.wIndex")
local wlength = Field.new("usb.setup.wLength")

function fx3.dissector(tvb, pinfo, tree)
    local r = request()
    if not r or r.value ~= 0xA0 then return end
    local address = index().value * 65536 + value().value
    local n = wlength().value
    local to_device = bit.band(request_type().value, 0x80) == 0
    local action
    if to_device and n == 0 then
        action = "jump"
    elseif to_device then
        action = "write RAM"
    elseif address == 0 and n == 1 then
        action = "probe"
    else
        action = "read RAM"
    end
    local t = tree:add(fx3, tvb())
    t:add(g.action, action)
    t:add(g.address, address)
    t:add(g.length, n)
    pinfo.cols.protocol = "QIR FX3"
    pinfo.cols.info = string.format("%s 0x%08x, %d bytes", action, address, n)
end
register_postdissector(fx3)
