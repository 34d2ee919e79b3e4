// The cursor interface over the rows of a query, and what a cursor keeps alive.
#ifndef QN_DATABASE_I_CURSOR2_H_
#define QN_DATABASE_I_CURSOR2_H_

#include <stdint.h>

#include <memory>
#include <vector>

namespace qn {

// Something that must live exactly as long as the cursor it is attached to.
class ICursor2Deallocator {
 public:
  virtual ~ICursor2Deallocator();
};

// Rows of a query. The receiver of a cursor owns it and deletes it. Column
// numbers are 0-based positions in the projection that the query asked for.
// Text and blob pointers stay valid until the next MoveToNext or the
// cursor's destruction.
class ICursor2 {
 public:
  // Deletes the attached deallocators, in the order of attachment, after the
  // derived cursor has released its own resources.
  virtual ~ICursor2();

  // Advances to the next row (the first call to the first row); false when
  // there is none.
  virtual bool MoveToNext() = 0;
  // True once MoveToNext has returned false.
  virtual bool IsAfterLast() = 0;
  virtual bool GetBool(int column) = 0;
  virtual int32_t GetInt(int column) = 0;
  virtual int64_t GetInt64(int column) = 0;
  // Null for a NULL value.
  virtual const char* GetString(int column) = 0;
  virtual const void* GetBlob(int column) = 0;
  virtual int32_t GetBlobSize(int column) = 0;
  // True when the query failed (the statement could not be prepared or a
  // step ended in an error) rather than running out of rows.
  virtual bool HasError() const;

  // The cursor takes ownership of |deallocator|.
  void AttachDeallocator(ICursor2Deallocator* deallocator);

 protected:
  ICursor2();

 private:
  ICursor2(const ICursor2&) = delete;
  ICursor2& operator=(const ICursor2&) = delete;

  std::vector<std::unique_ptr<ICursor2Deallocator>> deallocators_;
};

}  // namespace qn

#endif  // QN_DATABASE_I_CURSOR2_H_
