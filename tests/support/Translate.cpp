// Translations between the InterBase forms the provider uses and the forms
// Firebird's client accepts.
#include "tests/support/Translate.h"

#include <algorithm>
#include <cstring>

// Only a nullable variable (bit 0 of its type) has an indicator: the client
// neither reads nor writes the indicator of one that is not.
static bool IsNull(int16_t type, const int16_t* ind) {
  if (!(type & 1) || !ind) return false;
  int16_t value;
  memcpy(&value, ind, sizeof value);
  return value < 0;
}

SqldaBridge::Var SqldaBridge::CallerVar(int i) const {
  Var v;
  if (version_ == kIbSqldaVersion2) {
    IbXSQLVAR* x = IbVarV2(caller_, i);
    v = {&x->sqltype, &x->sqlscale, &x->sqlsubtype, &x->sqllen, &x->sqlprecision, &x->sqldata,
         &x->sqlind, {&x->sqlname_length, &x->relname_length, &x->ownname_length, &x->aliasname_length},
         {x->sqlname, x->relname, x->ownname, x->aliasname}, int(sizeof x->sqlname)};
  } else {
    IbXSQLVAR_V1* x = IbVarV1(caller_, i);
    v = {&x->sqltype, &x->sqlscale, &x->sqlsubtype, &x->sqllen, nullptr, &x->sqldata,
         &x->sqlind, {&x->sqlname_length, &x->relname_length, &x->ownname_length, &x->aliasname_length},
         {x->sqlname, x->relname, x->ownname, x->aliasname}, int(sizeof x->sqlname)};
  }
  return v;
}

bool SqldaBridge::Bind(IbXSQLDA* area, Use use) {
  caller_ = area;
  version_ = 0;
  count_ = 0;
  if (!area) return true;
  version_ = area->version;
  if (version_ != kIbSqldaVersion1 && version_ != kIbSqldaVersion2) return false;
  count_ = std::max<int>(area->sqln, 0);
  // A call that moves data reads and writes only the variables the area
  // says it uses (the engine refuses more than it has room for).
  if (use != Use::Describe) count_ = std::min(count_, std::max<int>(area->sqld, 0));
  const size_t bytes = IbSqldaSize(kIbSqldaVersion1, std::max(count_, 1));
  const size_t words = (bytes + 7) / 8;
  if (words <= inlineArea_.size()) {
    area_ = inlineArea_.data();
  } else {
    heapArea_.resize(words);
    area_ = heapArea_.data();
  }
  memset(area_, 0, bytes);
  if (size_t(count_) <= inlineBooleans_.size()) {
    booleans_ = inlineBooleans_.data();
  } else {
    heapBooleans_.resize(size_t(count_));
    booleans_ = heapBooleans_.data();
  }
  memset(booleans_, 0, size_t(count_));
  IbXSQLDA* fb = FirebirdArea();
  fb->version = kIbSqldaVersion1;
  fb->sqln = int16_t(count_);
  fb->sqld = area->sqld;
  // A describe only writes the variables: nothing of the caller's goes in.
  if (use == Use::Describe) return true;
  for (int i = 0; i < count_; ++i) {
    Var v = CallerVar(i);
    IbXSQLVAR_V1* f = IbVarV1(fb, i);
    f->sqltype = *v.type;
    f->sqlscale = *v.scale;
    f->sqlsubtype = *v.subtype;
    f->sqllen = *v.length;
    f->sqldata = *v.data;
    f->sqlind = *v.ind;
    if ((*v.type & ~1) == kIbSqlBoolean) {
      f->sqltype = int16_t(kFbSqlBoolean | (*v.type & 1));
      f->sqllen = 1;
      f->sqldata = reinterpret_cast<char*>(&booleans_[i]);
      if (use == Use::In && *v.data && !IsNull(*v.type, *v.ind)) {
        int16_t value;
        memcpy(&value, *v.data, sizeof value);
        booleans_[i] = value != 0;
      }
    }
  }
  return true;
}

IbXSQLDA* SqldaBridge::FirebirdArea() {
  return caller_ ? reinterpret_cast<IbXSQLDA*>(area_) : nullptr;
}

void SqldaBridge::CopyDescriptionBack() {
  if (!caller_) return;
  IbXSQLDA* fb = FirebirdArea();
  caller_->sqld = fb->sqld;
  int described = std::min<int>(count_, std::max<int>(fb->sqld, 0));
  for (int i = 0; i < described; ++i) {
    Var v = CallerVar(i);
    const IbXSQLVAR_V1* f = IbVarV1(fb, i);
    int16_t type = f->sqltype;
    int16_t length = f->sqllen;
    if ((type & ~1) == kFbSqlBoolean) {
      type = int16_t(kIbSqlBoolean | (type & 1));
      length = 2;
    }
    *v.type = type;
    *v.scale = f->sqlscale;
    *v.subtype = f->sqlsubtype;
    *v.length = length;
    if (v.precision) *v.precision = 0;
    const int16_t* lengths[4] = {&f->sqlname_length, &f->relname_length, &f->ownname_length,
                                 &f->aliasname_length};
    const char* names[4] = {f->sqlname, f->relname, f->ownname, f->aliasname};
    for (int k = 0; k < 4; ++k) {
      int n = std::clamp<int>(*lengths[k], 0, int(sizeof f->sqlname));
      n = std::min(n, v.nameSize);
      memset(v.names[k], 0, size_t(v.nameSize));
      memcpy(v.names[k], names[k], size_t(n));
      *v.nameLengths[k] = int16_t(n);
    }
  }
}

void SqldaBridge::CopyDataBack() {
  if (!caller_) return;
  for (int i = 0; i < count_; ++i) {
    Var v = CallerVar(i);
    if ((*v.type & ~1) != kIbSqlBoolean || !*v.data || IsNull(*v.type, *v.ind)) continue;
    int16_t value = booleans_[i] ? 1 : 0;
    memcpy(*v.data, &value, sizeof value);
  }
}

// Copies a NUL-terminated name into a field, cut to leave room for the NUL.
static void CopyName(char* to, size_t toSize, const char* from, size_t fromSize) {
  size_t n = strnlen(from, fromSize);
  n = std::min(n, toSize - 1);
  memset(to, 0, toSize);
  memcpy(to, from, n);
}

// The fields both array descriptor layouts share; the target is cleared first.
template <typename From, typename To>
static void CopyArrayDesc(const From& from, To* to) {
  memset(to, 0, sizeof *to);
  to->dtype = from.dtype;
  to->scale = from.scale;
  to->length = from.length;
  CopyName(to->field_name, sizeof to->field_name, from.field_name, sizeof from.field_name);
  CopyName(to->relation_name, sizeof to->relation_name, from.relation_name, sizeof from.relation_name);
  to->dimensions = from.dimensions;
  to->flags = from.flags;
  memcpy(to->bounds, from.bounds, sizeof to->bounds);
}

void ArrayDescToV1(const IbArrayDescV2& from, IbArrayDesc* to) { CopyArrayDesc(from, to); }

void ArrayDescToV2(const IbArrayDesc& from, IbArrayDescV2* to) {
  CopyArrayDesc(from, to);
  to->version = kIbArrayDescVersion2;
}

void BooleanElementAsInterBase(IbArrayDescV2* desc) {
  if (!desc || desc->dtype != kFbArrayBoolean) return;
  desc->dtype = kIbArrayBoolean;
  desc->length = 2;
}

bool BooleanElementForFirebird(IbArrayDesc* desc) {
  if (desc->dtype != kIbArrayBoolean) return false;
  desc->dtype = kFbArrayBoolean;
  desc->length = 1;
  return true;
}

std::vector<uint8_t> NarrowBooleans(const void* slice, size_t elements) {
  std::vector<uint8_t> bytes(elements);
  const char* from = static_cast<const char*>(slice);
  for (size_t i = 0; i < elements; ++i) {
    int16_t value;
    memcpy(&value, from + 2 * i, sizeof value);
    bytes[i] = value != 0;
  }
  return bytes;
}

void WidenBooleans(const std::vector<uint8_t>& bytes, void* slice, size_t elements) {
  char* to = static_cast<char*>(slice);
  for (size_t i = 0; i < elements && i < bytes.size(); ++i) {
    int16_t value = bytes[i] ? 1 : 0;
    memcpy(to + 2 * i, &value, sizeof value);
  }
}

// One clause of a reply presented as InterBase: item 103 becomes the error
// clause of an unknown item, the texts of item 12 InterBase's.
static void InterBaseClause(const uint8_t* clause, int length, std::vector<uint8_t>* out) {
  const uint8_t item = clause[0];
  if (item == kIbInfoFirebirdVersion) {
    uint32_t code = uint32_t(kIbInfoUnknown);
    out->insert(out->end(), {kIbInfoError, 5, 0, kIbInfoFirebirdVersion, uint8_t(code),
                             uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)});
    return;
  }
  if (item == kIbInfoVersion && length >= 4) {
    // A count of texts, each with its length byte: the server's, and behind
    // a server the remote interface's. Each becomes the InterBase server's.
    const uint8_t count = clause[3];
    const size_t text = sizeof kInterBaseServerVersion - 1;
    const size_t value = 1 + count * (1 + text);
    out->insert(out->end(), {item, uint8_t(value), uint8_t(value >> 8), count});
    for (int i = 0; i < count; ++i) {
      out->push_back(uint8_t(text));
      out->insert(out->end(), kInterBaseServerVersion, kInterBaseServerVersion + text);
    }
    return;
  }
  out->insert(out->end(), clause, clause + length);
}

void PresentReplyAsInterBase(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> out;
  // Where each whole clause of out ends, to cut back to when out overflows.
  std::vector<size_t> ends;
  int p = 0;
  while (p < size) {
    uint8_t item = in[p];
    if (item == kIbInfoEnd || item == kIbInfoTruncated) {
      out.push_back(item);  // what follows is not the reply's
      break;
    }
    if (p + 3 > size) {
      out.insert(out.end(), in + p, in + size);
      break;
    }
    int length = in[p + 1] | in[p + 2] << 8;
    int end = std::min(p + 3 + length, size);
    InterBaseClause(in + p, end - p, &out);
    ends.push_back(out.size());
    p = end;
  }
  if (out.size() > size_t(size)) {
    // The clauses that fit, then the mark of a reply cut short.
    size_t keep = 0;
    for (size_t e : ends)
      if (e < size_t(size)) keep = e;
    out.resize(keep);
    out.push_back(kIbInfoTruncated);
  }
  memcpy(buffer, out.data(), out.size());
}

std::vector<char> DpbForFirebird(const char* dpb, int length) {
  if (!dpb || length <= 0) return {};
  std::vector<char> out(dpb, dpb + length);
  if (dpb[0] != 1) return out;  // isc_dpb_version1
  out.resize(1);
  int p = 1;
  while (p < length) {
    uint8_t code = uint8_t(dpb[p]);
    bool bare = code == 33 || code == 76;
    if (p + 2 > length) {
      out.insert(out.end(), dpb + p, dpb + length);
      break;
    }
    int end = bare ? p + 2 : p + 2 + uint8_t(dpb[p + 1]);
    if (end > length) {
      out.insert(out.end(), dpb + p, dpb + length);
      break;
    }
    bool interBaseOnly = bare || code == 34 || code == 36 || code == 75 || code == 85;
    if (!interBaseOnly) out.insert(out.end(), dpb + p, dpb + end);
    p = end;
  }
  return out;
}

std::vector<char> TpbForFirebird(const char* tpb, int length) {
  if (!tpb || length <= 0) return {};
  std::vector<char> out(tpb, tpb + 1);
  int p = 1;
  while (p < length) {
    uint8_t code = uint8_t(tpb[p]);
    int end = p + 1;
    if (code == 10 || code == 11) {  // lock_read, lock_write: a counted table name
      end = p + 2 < length ? std::min(p + 2 + uint8_t(tpb[p + 1]), length) : length;
    } else if (code == 21) {
      if (p + 6 <= length && tpb[p + 1] == 4) {
        end = p + 6;
      } else {
        p = end;  // no_savepoint
        continue;
      }
    }
    out.insert(out.end(), tpb + p, tpb + end);
    p = end;
  }
  return out;
}
