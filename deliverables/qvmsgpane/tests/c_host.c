/* A host written in C: it knows the library's objects only as tables of slots, as a host of
   another language would. Each step that goes wrong returns its own number; 0 is success. */
#include <stdint.h>
#include <stddef.h>

typedef struct {
  uint32_t l;
  uint16_t w1, w2;
  uint8_t b[8];
} HostGuid;

typedef int32_t (*GetObjectFn)(const HostGuid*, void**);

typedef struct FlagsObject FlagsObject;
typedef struct {
  int32_t (*QueryInterface)(FlagsObject*, const HostGuid*, void**);
  uint32_t (*AddRef)(FlagsObject*);
  uint32_t (*Release)(FlagsObject*);
  uint16_t (*SetFlag)(FlagsObject*, uint16_t, uint32_t);
  uint16_t (*ClearFlag)(FlagsObject*, uint16_t, uint32_t);
  int32_t (*IsFlag)(FlagsObject*, uint16_t, uint32_t);
  uint32_t (*GetFlags)(FlagsObject*, uint16_t);
  int32_t (*CopyFlagObject)(FlagsObject*, FlagsObject**);
} FlagsSlots;
struct FlagsObject {
  const FlagsSlots* slots;
};

int c_host_drive_flags(void* get_edit_view_object) {
  GetObjectFn get = (GetObjectFn)get_edit_view_object;
  const HostGuid flags_id = {0xE2888FA0u, 0x6560, 0x11CF, {0x9A, 0x5E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
  const HostGuid unknown_id = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  FlagsObject* f = NULL;
  FlagsObject* copy = NULL;
  void* other = NULL;
  if (get(&flags_id, (void**)&f) != 0 || f == NULL) return 1;
  if (f->slots->AddRef(f) != 2) return 2;
  if (f->slots->Release(f) != 1) return 3;
  if (f->slots->QueryInterface(f, &unknown_id, &other) != (int32_t)0x80000004u) return 4;
  if (f->slots->SetFlag(f, 0, 0x42) != 0) return 5;
  if (f->slots->GetFlags(f, 0) != 0x42) return 6;
  if (f->slots->SetFlag(f, 0, 0x20) != 0) return 7;
  if (f->slots->GetFlags(f, 0) != 0x22) return 8;  /* the forward rule cleared the reply bit */
  if (!f->slots->IsFlag(f, 0, 0x1000 | 0x20)) return 9;
  if (f->slots->ClearFlag(f, 0, 0x20) != 0 || f->slots->GetFlags(f, 0) != 0x2) return 10;
  if (f->slots->CopyFlagObject(f, &copy) != 0 || copy == NULL) return 11;
  copy->slots->SetFlag(copy, 5, 0x1);
  if (f->slots->IsFlag(f, 5, 0x1) || !copy->slots->IsFlag(copy, 5, 0x1)) return 12;
  if (copy->slots->GetFlags(copy, 0) != 0x2) return 13;
  if (copy->slots->Release(copy) != 0) return 14;
  if (f->slots->Release(f) != 0) return 15;
  return 0;
}

/* The verb objects by slot: the family shares one count, and each verb refuses missing objects
   with its own code before it makes anything. */
typedef struct VerbsObject VerbsObject;
typedef struct {
  int32_t (*QueryInterface)(VerbsObject*, const HostGuid*, void**);
  uint32_t (*AddRef)(VerbsObject*);
  uint32_t (*Release)(VerbsObject*);
  int32_t (*EditMessage)(VerbsObject*, void*, void*, void*, void*);
  int32_t (*ViewMessage)(VerbsObject*, void*, void*, void*, void*);
  int32_t (*ChangeMessage)(VerbsObject*, void*, void*, void*, void*, int);
  int32_t (*PrintMessage)(VerbsObject*, void*, void*, void*);
  int32_t (*CloseMessage)(VerbsObject*, void*);
} VerbsSlots;
struct VerbsObject {
  const VerbsSlots* slots;
};
typedef struct Verbs2Object Verbs2Object;
typedef struct {
  int32_t (*QueryInterface)(Verbs2Object*, const HostGuid*, void**);
  uint32_t (*AddRef)(Verbs2Object*);
  uint32_t (*Release)(Verbs2Object*);
  int32_t (*SendDocument)(Verbs2Object*, void*, const char*, void*, const char*, const char*);
} Verbs2Slots;
struct Verbs2Object {
  const Verbs2Slots* slots;
};

int c_host_drive_verbs(void* get_edit_view_object) {
  GetObjectFn get = (GetObjectFn)get_edit_view_object;
  const HostGuid verbs_id = {0x193F8AC0u, 0x5A72, 0x11CF, {0x9A, 0x5E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
  const HostGuid verbs2_id = {0x193F8AC1u, 0x5A72, 0x11CF, {0x9A, 0x5E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
  const int32_t bad_argument = (int32_t)0x80000003u, failure = (int32_t)0x80000008u;
  VerbsObject* v = NULL;
  Verbs2Object* v2 = NULL;
  if (get(&verbs_id, (void**)&v) != 0 || v == NULL) return 1;
  if (v->slots->QueryInterface(v, &verbs2_id, (void**)&v2) != 0 || v2 == NULL) return 2;
  if (v2->slots->AddRef(v2) != 3) return 3; /* one count for the family */
  if (v->slots->EditMessage(v, NULL, NULL, NULL, NULL) != bad_argument) return 4;
  if (v->slots->ViewMessage(v, NULL, NULL, NULL, NULL) != bad_argument) return 5;
  if (v->slots->ChangeMessage(v, NULL, NULL, NULL, NULL, 0) != bad_argument) return 6; /* not a window */
  if (v->slots->PrintMessage(v, NULL, NULL, NULL) != bad_argument) return 7;
  if (v->slots->CloseMessage(v, NULL) != failure) return 8; /* no window is enabled */
  if (v2->slots->SendDocument(v2, NULL, "Confabula", NULL, NULL, "C:\\DOC.TXT") != bad_argument) return 9;
  if (v2->slots->Release(v2) != 2 || v2->slots->Release(v2) != 1) return 10;
  if (v->slots->Release(v) != 0) return 11;
  return 0;
}
