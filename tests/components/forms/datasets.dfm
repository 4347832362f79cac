object DataModule1: TComponent
  object Conn1: TDruvClientCompConnectionZQ
    Params.PasswordMode = pmSaveZQ
    LoginPrompt = False
  end
  object Func1: TDruvClientCompFunctionZQ
    ObjName = 'STFC_STRUCTURE'
    Connection = Conn1
  end
  object Table1: TDruvClientCompTableZQ
    AutoCalcFields = False
    Func = Func1
    TableName = 'RFCTABLE'
    ReadOnly = True
  end
  object Params1: TDruvClientCompParametersZQ
    ObjectView = False
    Func = Func1
    ParameterTypes = [ptOutZQ, ptInZQ, ptVarZQ]
    ReadOnly = True
  end
  object Server1: TDruvClientCompServerTableZQ
    AutoCalcFields = False
    Connection = Conn1
    TableName = 'ZPELK_COUNTRY'
    RowCount = 10
    RowSkips = 2
    Select.Strings = (
      'LAND1'
      'LANDX')
    Where.Strings = (
      'WAERS = ''EUR'''
      'AND LAND1 <> ''AT''')
    DataFormat.ReadTable = rtText
    ReadOnly = True
  end
end
